// Why an outbound request failed; below safe-fetch and the limiter, which both throw it.
export type OutboundFailure = 'invalid' | 'refused' | 'timeout' | 'unreachable' | 'too-large' | 'queue-full';

export class OutboundError extends Error {
  constructor(
    readonly kind: OutboundFailure,
    message: string,
  ) {
    super(message);
  }
}
