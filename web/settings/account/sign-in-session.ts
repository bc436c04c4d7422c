// What a successful sign-in yields and hands on to sync activation, and how it is read from the
// cloud service's sign-in answer.

export interface SignInSession {
  token: string;
  userId: string;
  userName: string;
  email: string;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

function record(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** The part of an address before the at sign, the name a user without one goes by. */
export function nameFromEmail(email: string): string {
  const at = email.indexOf("@");
  return at === -1 ? email : email.slice(0, at);
}

/**
 * The session in a 2xx sign-in answer, or null when it holds no token: an answer without one
 * signs nobody in, whatever its status says.
 */
export function sessionFromSignInAnswer(body: unknown, typedEmail: string): SignInSession | null {
  const answer = record(body);
  const user = record(answer.user);
  const token = text(record(answer.session).token) || text(answer.token);
  if (token === "") return null;
  return {
    token,
    userId: text(user.id) || text(answer.userId),
    userName: text(user.name) || text(answer.userName) || nameFromEmail(typedEmail),
    email: text(user.email) || typedEmail,
  };
}
