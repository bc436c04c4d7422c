// The vector lane's model. No embedding model can be fetched or run on this device, so the
// default is `NoEmbedder` and the lane reports itself unavailable; an embedder given to
// createApp (tests do this) turns the lane on. It is never chosen through the environment.

export interface Embedder {
  /** Names the model; a change of id re-embeds every capture. */
  readonly id: string;
  readonly dim: number;
  /** One L2-normalised vector per text. */
  embed(texts: readonly string[]): Promise<Float32Array[]>;
}

export class NoEmbedder implements Embedder {
  readonly id = 'none';
  readonly dim = 0;
  embed(): Promise<Float32Array[]> {
    return Promise.reject(new Error('No embedding model is installed on this device.'));
  }
}

export const isRealEmbedder = (embedder: Embedder) => !(embedder instanceof NoEmbedder) && embedder.dim > 0;
