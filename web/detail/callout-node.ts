import { mergeAttributes, Node, type JSONContent, type MarkdownToken } from "@tiptap/core";
import { calloutStart, calloutTypeOf, DEFAULT_CALLOUT_TYPE, readCallout, type CalloutType } from "./callout-syntax";

export { CALLOUT_TYPES, calloutTypeOf, readCallout, type CalloutType } from "./callout-syntax";

interface CalloutToken extends MarkdownToken {
  calloutType: CalloutType;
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
        default: DEFAULT_CALLOUT_TYPE,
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
        (type = DEFAULT_CALLOUT_TYPE) =>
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
