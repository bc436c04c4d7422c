// The icon of a capture's source. The brand marks are drawn here in the line style of the rest of
// the icon set, which no longer ships them.
import { AtSign, FileText, Globe, type LucideProps } from "lucide-react";
import type { SVGProps } from "react";

type IconProps = Pick<LucideProps, "size" | "className">;

function LineIcon({ size = 24, className, children }: IconProps & { children: SVGProps<SVGSVGElement>["children"] }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function YouTubeIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <rect x="2" y="5" width="20" height="14" rx="4" />
      <path d="m10 9 5 3-5 3z" />
    </LineIcon>
  );
}

export function InstagramIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <rect x="3" y="3" width="18" height="18" rx="5" />
      <circle cx="12" cy="12" r="4" />
      <path d="M17.5 6.5h.01" />
    </LineIcon>
  );
}

const ICONS: Record<string, (props: IconProps) => React.ReactNode> = {
  web: Globe,
  manual: FileText,
  youtube: YouTubeIcon,
  x: AtSign,
  instagram: InstagramIcon,
  file: FileText,
};

export function SourceIcon({ source, ...props }: IconProps & { source: string | null | undefined }) {
  const Icon = ICONS[source ?? ""] ?? FileText;
  return <Icon {...props} />;
}
