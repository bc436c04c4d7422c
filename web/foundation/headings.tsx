// The two heading levels the settings panel, dialogs and views share.
import type { HTMLAttributes } from "react";

type HeadingProps = HTMLAttributes<HTMLHeadingElement>;

export function Heading1({ className = "", ...props }: HeadingProps) {
  return <h1 {...props} className={`text-lg font-semibold text-hv-fg ${className}`.trim()} />;
}

export function Heading2({ className = "", ...props }: HeadingProps) {
  return <h2 {...props} className={`text-lg text-hv-fg ${className}`.trim()} />;
}
