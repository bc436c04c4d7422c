// Settings a build may set through Vite's environment (VITE_HALVI_*). None is committed: without
// them crash reporting and analytics stay off.

const env = import.meta.env as Record<string, string | undefined>;

function setting(name: string): string {
  return (env[name] ?? "").trim();
}

// The DSN may arrive through a CI secret with its line breaks written as literal "\n".
export function normaliseDsn(text: string | undefined): string {
  return (text ?? "").trim().replace(/\\n/g, "\n").trim();
}

export const crashReportDsn = normaliseDsn(env.VITE_HALVI_CRASH_REPORT_DSN);
export const analyticsProjectKey = setting("VITE_HALVI_ANALYTICS_KEY");
export const analyticsHost = setting("VITE_HALVI_ANALYTICS_HOST");
// Named in the start-up failure text, where users are told where to reinstall from.
export const productSiteDomain = setting("VITE_HALVI_SITE_DOMAIN") || "halvi.app";

// The host of the embedded YouTube player (its privacy-mode host unless a build names another; a
// build that empties it shows the poster and opens the video's page instead). The shell's policy
// admits the same host in frames.
export const youtubeEmbedHost =
  env.VITE_HALVI_YOUTUBE_EMBED_HOST === undefined ? "www.youtube-nocookie.com" : env.VITE_HALVI_YOUTUBE_EMBED_HOST.trim();

// The maker's changelog page and feedback board, linked from the sidebar's help menu.
export const changelogUrl = setting("VITE_HALVI_CHANGELOG_URL") || `https://${productSiteDomain}/changelog`;
export const feedbackUrl = setting("VITE_HALVI_FEEDBACK_URL") || `https://${productSiteDomain}/feedback`;
