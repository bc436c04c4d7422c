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
/**
 * How long after listening reads may start their workers and the background jobs wait: the page's
 * first requests come in the seconds after start, while the web view is still starting on the
 * same cores.
 */
export const BACKGROUND_DELAY_MS = 3000;

export const JSON_BODY_LIMIT = 1024 * 1024;
export const LARGE_JSON_BODY_LIMIT = 16 * 1024 * 1024;
export const QUERY_STRING_LIMIT = 8 * 1024;

export const HEADERS_TIMEOUT_MS = 15_000;
/** A request body that sends nothing for this long is dropped. */
export const BODY_STALL_MS = 30_000;
export const REQUEST_TIMEOUT_MS = 300_000;
export const KEEP_ALIVE_TIMEOUT_MS = 5_000;

export const ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;
export const DEFAULT_COLOR = '#6366f1';
export const DEFAULT_WORKSPACE_NAME = 'My Workspace';
export const NAME_MAX = 100;
export const BACKUPS_KEPT = 3;

export const LIST_LIMIT_DEFAULT = 100;
export const LIST_LIMIT_MAX = 500;
export const TITLE_MAX = 1000;
export const NOTES_MAX = 10_000_000;
export const SHORT_TEXT_MAX = 10_000;
export const URL_MAX = 8 * 1024;
export const TAGS_MAX = 20;
export const TAG_MAX = 64;

export const MULTIPART_FIELD_LIMIT = 1024 * 1024;
export const MULTIPART_FIELDS_MAX = 20;
export const FILE_LIMIT = 2 * 1024 * 1024 * 1024;
export const BOARD_BG_LIMIT = 25 * 1024 * 1024;
/** Space left free on the volume after a large import, so the database can still commit. */
export const FREE_SPACE_RESERVE = 200 * 1024 * 1024;
/** Bodies above this size get the free-space check before any byte is read. */
export const LARGE_IMPORT = 8 * 1024 * 1024;
export const COPY_CHUNK = 1024 * 1024;

export const ARCHIVE_KEEP_DAYS = 30;
export const TOMBSTONE_KEEP_DAYS = 30;
/** How often the checkpoint worker folds the WAL back into the database file. */
export const CHECKPOINT_INTERVAL_MS = 1000;
export const JOB_INTERVAL_MS = 6 * 60 * 60 * 1000;
/** A board background nobody points at is kept this long, so the page's preference save can land. */
export const UNREFERENCED_BACKGROUND_GRACE_MS = 60 * 60 * 1000;

export const FILE_CSP = "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'; media-src 'self'";
/**
 * A library PDF's answer. WebKit's PDF viewer is the engine's own script in a frame of the
 * document, and draws nothing under any `sandbox`; so a PDF goes without one, while `default-src
 * 'none'` still refuses the document every script, fetch and frame of its own (the inline styles
 * are the viewer's, which lays out its frame with them). Only a file whose bytes really start as a
 * PDF gets it, with nosniff kept, so no other kind of file is shown this way.
 */
export const PDF_FILE_CSP = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
