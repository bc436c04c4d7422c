// The theme choice as three small window previews; a click applies the theme at once.
import { Check } from "lucide-react";
import { useTheme, type ThemeChoice } from "../foundation/theme";
import { SectionHeader } from "./section-header";

interface Palette {
  page: string;
  sidebar: string;
  bars: string;
}

const LIGHT: Palette = { page: "#fcf9f3", sidebar: "#eceae6", bars: "#e8dfcf" };
const DARK: Palette = { page: "#1e2130", sidebar: "#10121a", bars: "#353849" };

const THEME_CHOICES: { value: ThemeChoice; label: string; palettes: Palette[] }[] = [
  { value: "sunrise", label: "Light", palettes: [LIGHT] },
  { value: "sunset", label: "Dark", palettes: [DARK] },
  { value: "system", label: "System", palettes: [LIGHT, DARK] },
];

function WindowPreview({ palette }: { palette: Palette }) {
  return (
    <div className="flex h-full flex-1" style={{ background: palette.page }}>
      <div className="h-full w-[20%]" style={{ background: palette.sidebar }} />
      <div className="flex flex-1 flex-col gap-1 p-1.5">
        {[80, 60, 70].map((width) => (
          <div key={width} className="h-1.5 rounded-sm" style={{ width: `${width}%`, background: palette.bars }} />
        ))}
      </div>
    </div>
  );
}

export function AppearanceSection() {
  const { theme, setTheme } = useTheme();
  return (
    <section aria-label="Appearance">
      <SectionHeader title="Appearance" line="Customize how Halvi looks" />
      <div role="radiogroup" aria-label="Theme" className="flex gap-3">
        {THEME_CHOICES.map((choice) => {
          const checked = theme === choice.value;
          return (
            <button
              key={choice.value}
              type="button"
              role="radio"
              aria-checked={checked}
              data-theme-choice={choice.value}
              onClick={() => setTheme(choice.value)}
              className={`relative flex flex-1 flex-col gap-1.5 rounded-md border p-1.5 text-sm ${checked ? "border-hv-accent" : "border-hv-border hover:bg-hv-surface"}`}
            >
              <div className="flex h-14 overflow-hidden rounded border border-hv-border">
                {choice.palettes.map((palette) => (
                  <WindowPreview key={palette.page} palette={palette} />
                ))}
              </div>
              <span className="text-hv-fg">{choice.label}</span>
              {checked ? <Check aria-hidden className="absolute right-1.5 bottom-1.5 h-4 w-4 text-hv-accent" /> : null}
            </button>
          );
        })}
      </div>
    </section>
  );
}
