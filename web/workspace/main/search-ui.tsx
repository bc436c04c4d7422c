// How a search presents itself beside the captures it found: the labels of match kinds, search
// modes and status scopes, the match chip, the status card above the results and the card shown
// when nothing matched.
import type { SearchHit } from "../../foundation/records";

const MATCHED_ON: Record<string, { label: string; description: string }> = {
  title: { label: "Title match", description: "Matched in the capture title." },
  summary: { label: "Summary match", description: "Matched in the saved summary." },
  tags: { label: "Tags match", description: "Matched in the capture tags." },
  notes: { label: "Notes", description: "Matched in your notes." },
  footnote: { label: "Note", description: "Matched in your note." },
  ocr: { label: "Text in image", description: "Matched in text detected inside an image." },
  image: { label: "Visual match", description: "Matched by visual similarity." },
  semantic: { label: "Semantic match", description: "Matched by semantic similarity." },
  body: { label: "Page text", description: "Matched in extracted page text." },
  preview: { label: "Preview metadata", description: "Matched in preview metadata." },
};
const ANY_MATCH = { label: "Search match", description: "Matched in search." };

const SEARCH_MODES: Record<string, string> = { hybrid: "Hybrid", fts: "Text match", vector: "Semantic", fuzzy: "Fuzzy" };
const STATUS_SCOPES: Record<string, string> = { inbox: "Inbox", ready: "Board", archived: "Archived" };

// Own keys only: "constructor" or "toString" are not match kinds.
const own = (table: Record<string, string>, key: string | null | undefined): string | null =>
  key != null && Object.hasOwn(table, key) ? (table[key] ?? null) : null;
const matchOf = (matchedOn: string) => (Object.hasOwn(MATCHED_ON, matchedOn) ? (MATCHED_ON[matchedOn] ?? ANY_MATCH) : ANY_MATCH);

export const matchedOnLabel = (matchedOn: string): string => matchOf(matchedOn).label;
export const matchedOnDescription = (matchedOn: string): string => matchOf(matchedOn).description;
export const searchModeLabel = (mode: string | null | undefined): string | null => own(SEARCH_MODES, mode);
export const statusScopeLabel = (status: string | null | undefined): string | null => own(STATUS_SCOPES, status);

export function MagnifierIcon() {
  return (
    <svg aria-hidden width="14" height="14" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.6" className="shrink-0">
      <circle cx="7" cy="7" r="4.5" />
      <path d="M10.5 10.5 14 14" strokeLinecap="round" />
    </svg>
  );
}

const resultsText = (count: number) => `${count} ${count === 1 ? "result" : "results"}`;

export function SearchHitBadge({ hit }: { hit: SearchHit }) {
  const band = hit.scoreBand === "strong" || hit.scoreBand === "good" ? hit.scoreBand : "other";
  return (
    <span className="hv-search-hit-badge" data-score-band={band}>
      {matchedOnLabel(hit.matchedOn)}
    </span>
  );
}

export interface SearchStatusCardProps {
  query: string;
  resultCount: number;
  loading: boolean;
  mode: string | null;
  projectName: string | null;
  sourceLabel: string | null;
  statusFilter: string | null;
}

export function SearchStatusCard({ query, resultCount, loading, mode, projectName, sourceLabel, statusFilter }: SearchStatusCardProps) {
  if (query.trim() === "") return null;
  const chips = [
    searchModeLabel(mode),
    projectName ? `Project: ${projectName}` : null,
    sourceLabel ? `Source: ${sourceLabel}` : null,
    statusScopeLabel(statusFilter),
  ].filter((chip): chip is string => chip !== null);
  return (
    <div className="hv-search-status" role="status" data-search-status>
      <span className="hv-search-status-caption">
        {loading ? <span className="hv-card-spinner-small" aria-hidden /> : <MagnifierIcon />}
        Search
      </span>
      <span data-search-summary>
        {loading ? `Refreshing results for "${query}"` : `${resultsText(resultCount)} for "${query}"`}
      </span>
      {chips.map((chip) => (
        <span key={chip} className="hv-search-chip">
          {chip}
        </span>
      ))}
    </div>
  );
}

export interface SearchEmptyStateProps {
  query: string;
  projectName: string | null;
  sourceLabel: string | null;
  statusFilter: string | null;
  onClearQuery: () => void;
  onClearProject: (() => void) | null;
  onClearSource: (() => void) | null;
  onClearStatus: (() => void) | null;
}

export function SearchEmptyState(props: SearchEmptyStateProps) {
  const { query, projectName, sourceLabel, statusFilter, onClearQuery, onClearProject, onClearSource, onClearStatus } = props;
  const status = statusScopeLabel(statusFilter);
  const scopes = [
    projectName ? `in ${projectName}` : null,
    sourceLabel ? `from ${sourceLabel}` : null,
    status ? `inside ${status.toLowerCase()}` : null,
  ].filter((scope): scope is string => scope !== null);
  const button = (label: string, onClick: () => void) => (
    <button type="button" className="hv-search-empty-action" onClick={onClick}>
      {label}
    </button>
  );
  return (
    <div className="hv-search-empty" data-search-empty>
      <h2 className="text-sm font-semibold text-hv-fg">No results for “{query.trim()}”</h2>
      <p>{scopes.length > 0 ? `Nothing matched ${scopes.join(" ")}.` : "Nothing matched that search yet."}</p>
      <p>Try a shorter term, a broader phrase, or relax one of the active scopes.</p>
      <div className="flex flex-wrap justify-center gap-2">
        {onClearSource ? button("Remove source filter", onClearSource) : null}
        {onClearProject ? button("Search all projects", onClearProject) : null}
        {onClearStatus ? button("Clear status scope", onClearStatus) : null}
        {button("Clear search", onClearQuery)}
      </div>
    </div>
  );
}
