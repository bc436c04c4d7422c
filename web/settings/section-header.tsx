import { Heading2 } from "../foundation/headings";

export function SectionHeader({ title, line }: { title: string; line: string }) {
  return (
    <header className="mb-4">
      <Heading2>{title}</Heading2>
      <p className="text-sm text-hv-muted">{line}</p>
    </header>
  );
}
