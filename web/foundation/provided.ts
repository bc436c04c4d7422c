// Contexts that only their provider fills: a hook used outside it fails at once, naming the
// provider, instead of handing a screen null.
import { useContext, type Context } from "react";

export function useProvided<T>(context: Context<T | null>, hook: string, provider: string): T {
  const value = useContext(context);
  if (value === null) throw new Error(`${hook} must be used within ${provider}`);
  return value;
}
