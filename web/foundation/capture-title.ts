// The title and link of a capture made from typed or pasted text, and the small URL readers they
// share with the card and detail rules of the workspace.

export interface FoundLink {
  rawValue: string;
  normalized: string;
}

const JIRA_SUFFIXES = [".atlassian.net", ".jira.com"];
const TITLE_LIMIT = 180;

export function parseUrl(url: string | null | undefined): URL | null {
  if (!url) return null;
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

export function siteHost(url: URL): string {
  return url.hostname.toLowerCase().replace(/^www\./, "");
}

export function hostOf(url: string | null | undefined): string | null {
  const parsed = parseUrl(url);
  return parsed ? siteHost(parsed) : null;
}

export function pathSegments(url: URL): string[] {
  return url.pathname.split("/").filter((segment) => segment !== "");
}

// Cut by code points so a title never ends in half an emoji.
export function cut(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return Array.from(text).slice(0, limit).join("");
}

// Decodes every well-formed escape and leaves malformed ones ("%", "%zz", half a UTF-8 sequence) as written.
function percentDecode(text: string): string {
  return text.replace(/(?:%[0-9a-f]{2})+/gi, (run) => {
    try {
      return decodeURIComponent(run);
    } catch {
      return run.replace(/%[0-9a-f]{2}/gi, (escape) => {
        try {
          return decodeURIComponent(escape);
        } catch {
          return escape;
        }
      });
    }
  });
}

export function extractLinkFromText(text: string): FoundLink | null {
  const match = /(?:https?:\/\/|www\.)\S+/i.exec(text);
  if (!match) return null;
  const rawValue = match[0].replace(/[).,;!?]+$/, "");
  const normalized = /^https?:\/\//i.test(rawValue) ? rawValue : `https://${rawValue}`;
  return { rawValue, normalized };
}

export function deriveCaptureTitle(text: string, link: FoundLink | null): string {
  if (link) {
    const key = jiraIssueKey(link.normalized);
    if (key) return key;
  }
  const rest = link ? text.replace(link.rawValue, () => "") : text;
  const line = rest
    .split(/\r\n|\r|\n/)
    .map((candidate) => candidate.trim())
    .find((candidate) => candidate !== "");
  if (line) return cut(line, TITLE_LIMIT);
  if (!link) return "Untitled capture";
  const url = parseUrl(link.normalized);
  if (!url) return "Captured link";
  const host = url.host.toLowerCase().replace(/^www\./, "");
  const segments = pathSegments(url).slice(0, 2);
  if (segments.length === 0) return cut(host, TITLE_LIMIT);
  const path = percentDecode(segments.join(" / ").replace(/[-_]/g, " "));
  return cut(`${host} · ${path}`, TITLE_LIMIT);
}

export function isJiraUrl(url: string | null | undefined): boolean {
  const host = hostOf(url);
  return host !== null && JIRA_SUFFIXES.some((suffix) => host.endsWith(suffix));
}

export function jiraIssueKey(url: string): string | null {
  if (!isJiraUrl(url)) return null;
  const parsed = parseUrl(url);
  const [first, second] = parsed ? pathSegments(parsed) : [];
  return first === "browse" && second ? second : null;
}
