// A virtual X display of the benchmark's own, on the first free display number.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdio[3] }).once('line', resolve);
    child.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  return { display: `:${display.trim()}`, stop: () => child.kill('SIGTERM') };
}
