// Worker thread for HTML parsing, so a large page never stalls the server's event loop.
import { parentPort } from 'node:worker_threads';
import { extractPage } from './extract.js';
import { readableText } from './readable.js';

interface Job {
  id: number;
  kind: 'extract' | 'readable';
  html: string;
  url: string;
}

parentPort?.on('message', (job: Job) => {
  try {
    const result = job.kind === 'extract' ? extractPage(job.html, new URL(job.url)) : readableText(job.html);
    parentPort!.postMessage({ id: job.id, result });
  } catch (error) {
    parentPort!.postMessage({ id: job.id, error: (error as Error)?.message ?? 'parse failed' });
  }
});
