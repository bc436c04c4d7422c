// Bounded outbound concurrency: so many requests at once in all, fewer per host, and a queue of
// fixed length; past it the caller is told to come back later instead of piling up work.
import { OutboundError } from './outbound-error.js';

export interface LimiterOptions {
  total: number;
  perHost: number;
  queue: number;
}

interface Waiter {
  host: string;
  grant: (release: () => void) => void;
}

export class Limiter {
  private running = 0;
  private readonly byHost = new Map<string, number>();
  private readonly waiting: Waiter[] = [];

  constructor(private readonly options: LimiterOptions) {}

  /** Resolves with a release function once a slot is free; refuses at once when the queue is full. */
  acquire(hostname: string): Promise<() => void> {
    const host = hostname.toLowerCase();
    if (this.fits(host)) return Promise.resolve(this.take(host));
    if (this.waiting.length >= this.options.queue) {
      return Promise.reject(new OutboundError('queue-full', 'outbound queue full'));
    }
    return new Promise((resolve) => this.waiting.push({ host, grant: resolve }));
  }

  get queued(): number {
    return this.waiting.length;
  }

  private fits(host: string): boolean {
    return this.running < this.options.total && (this.byHost.get(host) ?? 0) < this.options.perHost;
  }

  private take(host: string): () => void {
    this.running += 1;
    this.byHost.set(host, (this.byHost.get(host) ?? 0) + 1);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.running -= 1;
      const left = (this.byHost.get(host) ?? 1) - 1;
      if (left === 0) this.byHost.delete(host);
      else this.byHost.set(host, left);
      this.next();
    };
  }

  private next(): void {
    for (let i = 0; i < this.waiting.length; i++) {
      const waiter = this.waiting[i]!;
      if (!this.fits(waiter.host)) continue;
      this.waiting.splice(i, 1);
      waiter.grant(this.take(waiter.host));
      i -= 1;
    }
  }
}
