// One folder for every temporary folder a test run makes (`tempFolder`), removed when the run ends,
// so that servers stopped half-way, failing tests and the databases they wrote leave nothing behind.
// The test workers are started after this and inherit the variable.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const TEMPORARY_ROOT_VARIABLE = 'HALVI_SERVER_TEST_ROOT';

export default function setup(): () => void {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvi-server-tests-'));
  process.env[TEMPORARY_ROOT_VARIABLE] = root;
  return () => fs.rmSync(root, { recursive: true, force: true, maxRetries: 5 });
}
