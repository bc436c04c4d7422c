// Search over captures (GET /api/captures with `query`): the lanes in order, the fusion with the
// vector lane when an embedder exists, and a `mode` that names the lanes that produced the answer.
import * as z from 'zod';
import { ID_PATTERN } from '../config.js';
import type { DomainContext } from '../domain/context.js';
import { CAPTURE_JSON, CAPTURE_QUERY_CODES, captureFiltersQuery, capturesJson, type Capture, type JsonPieces } from '../domain/records.js';
import { lazySchema, limitField, parseQueryString } from '../domain/validate.js';
import { WORKSPACE_NOT_FOUND, findWorkspace } from '../domain/workspaces.js';
import { UNSAVED_TEXT, notFound } from '../domain/errors.js';
import { isRealEmbedder, NoEmbedder, type Embedder } from './embedder.js';
import { scoreBand, type SearchHit } from './hits.js';
import { UNAVAILABLE_VISUAL, imageSearchSettings } from './image-search.js';
import { indexState, type LexicalStatus, type RebuildProgress } from './indexer.js';
import { allTermsLane, anyTermLane, filteredSeqs, fuzzyLane, type LaneHit, type SearchFilters } from './lanes.js';
import { QUERY_CHARS_MAX, parseQuery } from './query.js';
import { IdleMerges } from './idle-merges.js';
import { checkAndRebuild, mergeSegments, rebuildWorkerFile } from './rebuild.js';
import { VectorIndex } from './vectors.js';

export type SearchMode = 'hybrid' | 'fts' | 'vector' | 'fuzzy';

/** What a search answer carries beside its `captures`. */
export interface SearchSummary {
  mode: SearchMode;
  totalReturned: number;
  hits: Record<string, SearchHit>;
  diagnostics?: { visual: typeof UNAVAILABLE_VISUAL };
}

export interface SearchAnswer {
  captures: Capture[];
  search: SearchSummary;
}

export interface SearchRequest {
  text: string;
  limit: number;
  filters: SearchFilters;
  /** Asked for by the caller; the answer's mode says what actually ran. */
  mode: SearchMode | null;
}

export const SEARCH_LIMIT_DEFAULT = 50;
export const SEARCH_LIMIT_MAX = 100;
export const BAD_SEARCH_LIMIT_TEXT = 'limit must be a whole number from 1 to 100.';
/** Reciprocal Rank Fusion's constant: dampens the weight of the very first ranks. */
const RRF_K = 60;
/** Below this a vector neighbour is no better than chance with any embedder worth the name. */
const VECTOR_FLOOR = 0.2;
const VECTOR_CANDIDATES = 200;
/** The any-term lane fills in when the all-terms lane found fewer than this (or the limit). */
const RELAX_BELOW = 10;
const OPTIMIZE_EVERY_MS = 24 * 60 * 60 * 1000;

const MODES: readonly string[] = ['hybrid', 'fts', 'vector', 'fuzzy'];

const searchQuery = lazySchema(() =>
  z.object({
    query: z.string().optional(),
    limit: limitField(BAD_SEARCH_LIMIT_TEXT, SEARCH_LIMIT_MAX, SEARCH_LIMIT_DEFAULT),
    ...captureFiltersQuery().shape,
    // Not sent by the page; an unknown mode is no mode asked for.
    mode: z.string().optional(),
  }),
);

export function parseSearchRequest(query: URLSearchParams): SearchRequest {
  const q = parseQueryString(searchQuery(), query, CAPTURE_QUERY_CODES);
  return {
    text: (q.query ?? '').slice(0, QUERY_CHARS_MAX * 4),
    limit: q.limit,
    filters: {
      workspaceId: q.workspaceId ?? null,
      projectId: q.projectId ?? null,
      status: q.status ?? null,
      source: q.source ?? null,
      excludeArchived: q.status === undefined && q.excludeArchived,
    },
    mode: q.mode !== undefined && MODES.includes(q.mode) ? (q.mode as SearchMode) : null,
  };
}

const BLANK_SUMMARY = (): SearchSummary => ({ mode: 'fts', totalReturned: 0, hits: {} });

/** Reciprocal Rank Fusion of two ranked lists: a capture high in either list rises. */
export function fuse(lexical: readonly LaneHit[], vector: readonly LaneHit[]): LaneHit[] {
  const fused = new Map<number, { hit: LaneHit; score: number }>();
  const add = (list: readonly LaneHit[]) =>
    list.forEach((entry, rank) => {
      const seen = fused.get(entry.seq);
      const share = 1 / (RRF_K + rank + 1);
      if (seen) seen.score += share;
      else fused.set(entry.seq, { hit: entry, score: share });
    });
  add(lexical); // first, so a capture in both keeps its lexical hit
  add(vector);
  return [...fused.values()].sort((a, b) => b.score - a.score || a.hit.seq - b.hit.seq).map((f) => ({ ...f.hit, score: f.score }));
}

export interface SearchServiceOptions {
  embedder?: Embedder;
}

export class SearchService {
  readonly embedder: Embedder;
  private vectors: VectorIndex | null = null;
  private readonly stopping = new AbortController();
  private timer: NodeJS.Timeout | undefined;
  private readonly idleMerges: IdleMerges;

  constructor(
    private readonly ctx: DomainContext,
    options: SearchServiceOptions = {},
  ) {
    this.embedder = options.embedder ?? new NoEmbedder();
    this.idleMerges = new IdleMerges(ctx.db, ctx.log);
    if (isRealEmbedder(this.embedder)) this.vectors = new VectorIndex(ctx.db, this.embedder, ctx.dataDir);
  }

  get lexicalStatus(): LexicalStatus {
    return indexState(this.ctx.db).status;
  }

  /** While the index is rebuilt: how far it got. */
  get rebuildProgress(): RebuildProgress | null {
    const progress = indexState(this.ctx.db).progress;
    return progress && { ...progress };
  }

  get vectorStatus(): 'ready' | 'unavailable' {
    return this.vectors ? 'ready' : 'unavailable';
  }

  /** Resolves once the start-up check (and any rebuild) is done; null before `begin`. */
  started: Promise<void> | null = null;

  /** After listening: the consistency check (and rebuild), then a daily merge of the index. */
  begin(): Promise<void> {
    this.started ??= this.start().catch((error: unknown) => this.ctx.log.error('search.start-failed', { error }));
    return this.started;
  }

  private async start(): Promise<void> {
    const started = performance.now();
    const { db, dataDir, log } = this.ctx;
    const reindexed = await checkAndRebuild(db, { dataDir, log, signal: this.stopping.signal, workerFile: rebuildWorkerFile() });
    if (reindexed > 0) log.info('search.rebuilt', { captures: reindexed, ms: Math.round(performance.now() - started) });
    if (this.stopping.signal.aborted) return;
    // From here the writes' segments are merged when the writes pause (after the rebuild, whose
    // connection would hold the lock the merges need).
    this.idleMerges.start();
    this.timer = setInterval(() => void this.mergeIndex(), OPTIMIZE_EVERY_MS);
    this.timer.unref();
    if (this.vectors) await this.vectors.catchUp().catch((error: unknown) => this.ctx.log.warn('search.embed-failed', { error }));
  }

  private merging: Promise<void> | null = null;

  /** Merges the index's segments in the background; a merge still running is not started again. */
  private mergeIndex(): Promise<void> {
    const { db, dataDir, log } = this.ctx;
    this.merging ??= mergeSegments(db, { dataDir, log, signal: this.stopping.signal, workerFile: rebuildWorkerFile() })
      .catch((error: unknown) => log.warn('search.optimize-failed', { error }))
      .finally(() => {
        this.merging = null;
      });
    return this.merging;
  }

  stop(): void {
    this.stopping.abort();
    this.idleMerges.stop();
    if (this.timer) clearInterval(this.timer);
  }

  private checkFilters(filters: SearchFilters): boolean {
    const ws = filters.workspaceId;
    if (ws !== null) {
      if (ws.startsWith('temp-') || ws.startsWith('pending-')) throw notFound(UNSAVED_TEXT, 'unsaved');
      if (!ID_PATTERN.test(ws) || !findWorkspace(this.ctx, ws)) throw notFound(WORKSPACE_NOT_FOUND);
    }
    if (filters.projectId !== null) {
      // A project deleted a moment ago simply has nothing in it.
      if (!ID_PATTERN.test(filters.projectId)) return false;
      const project = this.ctx.db.first<{ workspace_id: string }>('SELECT workspace_id FROM projects WHERE id = ?', [filters.projectId]);
      if (!project || (ws !== null && project.workspace_id !== ws)) return false;
    }
    return true;
  }

  private lexical(req: SearchRequest, q: ReturnType<typeof parseQuery>): { hits: LaneHit[]; fuzzy: boolean } {
    const db = this.ctx.db;
    if (req.mode === 'fuzzy') return { hits: fuzzyLane(db, q, req.filters, req.limit), fuzzy: true };
    const all = allTermsLane(db, q, req.filters, req.limit);
    let hits = all;
    if (all.length < Math.min(req.limit, RELAX_BELOW) && q.terms.length > 1) {
      hits = [...all, ...anyTermLane(db, q, req.filters, all.map((h) => h.seq), req.limit - all.length)];
    }
    if (hits.length > 0) return { hits, fuzzy: false };
    return { hits: fuzzyLane(db, q, req.filters, req.limit), fuzzy: true };
  }

  private async vector(req: SearchRequest): Promise<LaneHit[]> {
    if (!this.vectors) return [];
    const near = await this.vectors.nearest(req.text, VECTOR_CANDIDATES, VECTOR_FLOOR);
    const passing = filteredSeqs(this.ctx.db, near.map((n) => n.seq), req.filters);
    return near
      .filter((n) => passing.has(n.seq))
      .slice(0, req.limit)
      .map((n) => ({ seq: n.seq, score: n.cosine, hit: { matchedOn: 'semantic', scoreBand: scoreBand('vector', 'semantic', n.cosine), snippet: '' } }));
  }

  /**
   * The answer (a SearchAnswer) as pieces of JSON: the records are written by SQLite (CAPTURE_JSON),
   * so long notes are never turned into JS strings and back.
   */
  async search(req: SearchRequest): Promise<JsonPieces> {
    const q = parseQuery(req.text);
    const summary = BLANK_SUMMARY();
    const answer = (records: Uint8Array[] = []) => capturesJson(records, { search: summary });
    if (req.text.trim() === '') return answer();
    if (imageSearchSettings(this.ctx).enabled) summary.diagnostics = { visual: UNAVAILABLE_VISUAL };
    if (q.terms.length === 0 || !this.checkFilters(req.filters)) return answer();

    let ranked: LaneHit[];
    let mode: SearchMode;
    const vectorOnly = req.mode === 'vector' && this.vectors !== null;
    const lexical = vectorOnly ? { hits: [], fuzzy: false } : this.lexical(req, q);
    const vector = req.mode === 'fuzzy' ? [] : await this.vector(req);
    if (vectorOnly) {
      ranked = vector;
      mode = 'vector';
    } else if (vector.length > 0) {
      ranked = fuse(lexical.hits, vector);
      mode = 'hybrid';
    } else {
      ranked = lexical.hits;
      mode = lexical.fuzzy && lexical.hits.length > 0 ? 'fuzzy' : 'fts';
    }
    ranked = ranked.slice(0, req.limit);

    const rows = this.ctx.db.all<{ seq: number; id: string; record: Uint8Array }>(
      `SELECT seq, id, ${CAPTURE_JSON} AS record FROM captures WHERE seq IN (SELECT value FROM json_each(?))`,
      [JSON.stringify(ranked.map((h) => h.seq))],
    );
    const bySeq = new Map(rows.map((r) => [r.seq, r]));
    const records: Uint8Array[] = [];
    for (const entry of ranked) {
      const row = bySeq.get(entry.seq);
      if (!row) continue;
      records.push(row.record);
      summary.hits[row.id] = entry.hit;
    }
    // A fused list whose vector part added nothing that shows is still only a text match.
    if (mode === 'hybrid' && !ranked.some((h) => vector.some((v) => v.seq === h.seq))) mode = lexical.fuzzy ? 'fuzzy' : 'fts';
    summary.mode = records.length === 0 && mode !== 'vector' ? 'fts' : mode;
    summary.totalReturned = records.length;
    return answer(records);
  }
}
