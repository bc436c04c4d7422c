declare const __HALVI_VERSION__: string | undefined;

export const SERVICE_NAME = 'halvi-data-server';
export const VERSION = typeof __HALVI_VERSION__ === 'string' ? __HALVI_VERSION__ : '0.0.0-dev';

/** The shell's asset-scheme origin; the shell also passes it in HALVI_ALLOWED_ORIGINS. */
export const DEFAULT_ORIGINS = ['halvi-app://localhost'];
export const DEV_ORIGINS = ['http://localhost:5173', 'http://127.0.0.1:5173'];

export const BIND_ADDRESS = '127.0.0.1';
export const BIND_RETRIES = 10;
export const BIND_RETRY_MS = 100;
export const ORPHAN_POLL_MS = 2000;

export const JSON_BODY_LIMIT = 1024 * 1024;
export const LARGE_JSON_BODY_LIMIT = 16 * 1024 * 1024;
export const QUERY_STRING_LIMIT = 8 * 1024;

export const HEADERS_TIMEOUT_MS = 15_000;
export const REQUEST_TIMEOUT_MS = 300_000;
export const KEEP_ALIVE_TIMEOUT_MS = 5_000;

export const ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;
export const DEFAULT_COLOR = '#6366f1';
export const DEFAULT_WORKSPACE_NAME = 'My Workspace';
export const NAME_MAX = 100;
export const BACKUPS_KEPT = 3;
