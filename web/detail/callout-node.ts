import { mergeAttributes, Node, type JSONContent, type MarkdownToken } from "@tiptap/core";

export const CALLOUT_TYPES = [
  { type: "note", emoji: "ℹ️", label: "Note" },
  { type: "tip", emoji: "💡", label: "Tip" },
  { type: "warning", emoji: "⚠️", label: "Warning" },
  { type: "important", emoji: "🔥", label: "Important" },
  { type: "caution", emoji: "🚨", label: "Caution" },
] as const;

export type CalloutType = (typeof CALLOUT_TYPES)[number]["type"];

const DEFAULT_TYPE: CalloutType = "note";

export function calloutTypeOf(value: string | null | undefined): CalloutType {
  const type = value?.toLowerCase();
  return CALLOUT_TYPES.some((entry) => entry.type === type) ? (type as CalloutType) : DEFAULT_TYPE;
}

// The first line "> [!tip]" (any case, nothing after it), then every following line that starts with ">".
const CALLOUT_START = /^> \[!(note|tip|warning|important|caution)\][ \t]*(?:\n|$)/i;
const QUOTED_LINE = /^>[^\n]*(?:\n|$)/;
const ANY_MARKER = /^> \[!/m;

interface CalloutToken extends MarkdownToken {
  calloutType: CalloutType;
}

// The reader is asked where a callout may start in the text after each paragraph's first character;
// searching the whole rest of the note took the square of its length to read a long note with few
// callouts. A paragraph ends at its first blank line, so the search ends there too.
const BLANK_LINE = /\n[ \t]*\n/;
function calloutStart(src: string): number {
  const end = src.search(BLANK_LINE);
  return (end === -1 ? src : src.slice(0, end)).search(ANY_MARKER);
}

/** Reads a callout at the start of `src`: its type, the raw text taken and the Markdown of its body. */
export function readCallout(src: string): { type: CalloutType; raw: string; body: string } | null {
  const start = CALLOUT_START.exec(src);
  if (!start) return null;
  let raw = start[0];
  const lines: string[] = [];
  for (let line = QUOTED_LINE.exec(src.slice(raw.length)); line; line = QUOTED_LINE.exec(src.slice(raw.length))) {
    raw += line[0];
    lines.push(line[0].replace(/\n$/, "").replace(/^> ?/, ""));
  }
  return { type: start[1]!.toLowerCase() as CalloutType, raw, body: lines.join("\n").trim() };
}

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    callout: {
      /** Inserts a callout of the given type holding one empty paragraph. */
      insertCallout: (type?: CalloutType) => ReturnType;
    };
  }
}

/** A highlighted block of other blocks, stored in Markdown as a quote whose first line is "> [!type]". */
export const Callout = Node.create({
  name: "callout",
  group: "block",
  content: "block+",
  defining: true,

  addAttributes() {
    return {
      calloutType: {
        default: DEFAULT_TYPE,
        parseHTML: (element) => calloutTypeOf(element.getAttribute("data-callout-type")),
        renderHTML: (attributes) => ({ "data-callout-type": attributes.calloutType }),
      },
    };
  },

  parseHTML() {
    return [{ tag: 'div[data-type="callout"]' }];
  },

  renderHTML({ HTMLAttributes }) {
    return ["div", mergeAttributes(HTMLAttributes, { "data-type": "callout" }), 0];
  },

  addCommands() {
    return {
      insertCallout:
        (type = DEFAULT_TYPE) =>
        ({ commands }) =>
          commands.insertContent({ type: this.name, attrs: { calloutType: type }, content: [{ type: "paragraph" }] }),
    };
  },

  markdownTokenizer: {
    name: "callout",
    level: "block",
    start: calloutStart,
    tokenize(src, _tokens, lexer) {
      const callout = readCallout(src);
      if (!callout) return undefined;
      return {
        type: "callout",
        raw: callout.raw,
        calloutType: callout.type,
        tokens: callout.body ? lexer.blockTokens(callout.body) : [],
      } satisfies CalloutToken;
    },
  },

  parseMarkdown(token, helpers) {
    const children = helpers.parseBlockChildren ?? helpers.parseChildren;
    const content: JSONContent[] = children(token.tokens ?? []);
    return helpers.createNode(
      "callout",
      { calloutType: calloutTypeOf((token as CalloutToken).calloutType) },
      content.length ? content : [{ type: "paragraph" }],
    );
  },

  renderMarkdown(node, helpers) {
    const type = calloutTypeOf(node.attrs?.calloutType as string | undefined);
    const body = node.content?.length ? helpers.renderChildren(node.content, "\n\n") : "";
    const lines = body.trim() ? body.split("\n").map((line) => (line.trim() ? `> ${line}` : ">")) : [];
    return lines.length ? `> [!${type}]\n${lines.join("\n")}` : `> [!${type}]\n`;
  },
});
