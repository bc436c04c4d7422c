// The real application under WebKitWebDriver, for the start-up benchmarks.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { childPids, isAlive, waitFor } from '../../tests/e2e/shell/harness.mjs';

/** The application's process among the driver's children. */
export function applicationPid(driver) {
  return childPids(driver.child.pid).find((pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'halvi');
}

/**
 * Quits the application the way a user does (SIGTERM runs its exit path, which stops the data
 * server), then ends the session. Ending the session alone kills the application outright and
 * leaves its data server behind, so the next start would time the orphan clean-up's wait instead
 * of a warm start.
 */
export async function quitApplication(driver, session) {
  const app = applicationPid(driver);
  if (app !== undefined) {
    const tree = [app, ...childPids(app)];
    process.kill(app, 'SIGTERM');
    await waitFor(() => tree.every((pid) => !isAlive(pid)), { timeout: 10_000, interval: 20, what: 'the application to quit' }).catch(() => {});
  }
  await driver.stop(session);
}

/** The two cores the start-up benchmarks run on: BENCH_CORES (a taskset list), 0,1 by default. */
export const BENCH_CORES = process.env.BENCH_CORES || '0,1';

/** Runs `main` with everything it starts (the driver, the application, the baselines) on `cores`. */
export async function runPinned(cores, main) {
  if (process.env.HALVI_BENCH_PINNED) return main();
  const pinned = spawn('taskset', ['-c', cores, process.execPath, ...process.argv.slice(1)], {
    stdio: 'inherit',
    env: { ...process.env, HALVI_BENCH_PINNED: '1' },
  });
  pinned.on('exit', (code) => process.exit(code ?? 1));
}
