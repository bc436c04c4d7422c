// Stand-ins for the screens that have not been written yet. Each holds its place in the layout and
// says plainly that it is not there, so the frame's wiring (shortcuts, page events) can be used and
// checked before the screens exist.
import { type ReactNode } from "react";

function PlaceholderRegion({ name, className = "", children }: { name: string; className?: string; children?: ReactNode }) {
  return (
    <section
      aria-label={name}
      data-placeholder={name}
      className={`flex min-w-0 flex-col gap-2 rounded-md border border-dashed border-hv-border p-4 text-sm text-hv-muted ${className}`}
    >
      <p className="font-medium text-hv-fg">{name}</p>
      <p>Not built yet.</p>
      {children}
    </section>
  );
}

export function SignInPlaceholder({ name }: { name: string }) {
  return <PlaceholderRegion name={name} className="w-80" />;
}
