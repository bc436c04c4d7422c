// The colour theme: the user's choice in `halvi-theme`, resolved against the system's dark-scheme
// preference, and written to the document element's data-theme where the style tokens hang.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

export type ThemeName = "sunrise" | "sunset";
export type ThemeChoice = ThemeName | "system";

export interface ThemeState {
  theme: ThemeChoice;
  resolved: ThemeName;
  setTheme: (choice: ThemeChoice) => void;
}

export const THEME_KEY = "halvi-theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

const initialState: ThemeState = { theme: "system", resolved: "sunrise", setTheme: () => {} };
const ThemeContext = createContext<ThemeState>(initialState);

function readChoice(): ThemeChoice {
  const stored = window.localStorage.getItem(THEME_KEY);
  return stored === "sunrise" || stored === "sunset" ? stored : "system";
}

function systemTheme(): ThemeName {
  return window.matchMedia(DARK_QUERY).matches ? "sunset" : "sunrise";
}

function resolve(choice: ThemeChoice): ThemeName {
  return choice === "system" ? systemTheme() : choice;
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setChoice] = useState<ThemeChoice>("system");
  const [resolved, setResolved] = useState<ThemeName>("sunrise");

  const apply = useCallback((name: ThemeName) => {
    setResolved(name);
    document.documentElement.setAttribute("data-theme", name);
  }, []);

  useEffect(() => {
    const choice = readChoice();
    setChoice(choice);
    apply(resolve(choice));
  }, [apply]);

  useEffect(() => {
    if (theme !== "system") return;
    const query = window.matchMedia(DARK_QUERY);
    const follow = (change: MediaQueryListEvent) => apply(change.matches ? "sunset" : "sunrise");
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [theme, apply]);

  const setTheme = useCallback(
    (choice: ThemeChoice) => {
      setChoice(choice);
      // "system" is the absence of a choice, so it is never stored as a word.
      if (choice === "system") window.localStorage.removeItem(THEME_KEY);
      else window.localStorage.setItem(THEME_KEY, choice);
      apply(resolve(choice));
    },
    [apply],
  );

  const value = useMemo(() => ({ theme, resolved, setTheme }), [theme, resolved, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeState {
  return useContext(ThemeContext);
}
