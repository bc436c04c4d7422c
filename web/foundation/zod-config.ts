// The page's policy refuses eval; Zod's compiled parsers would probe for it (a reported violation
// on every page), so it parses without them.
import { config } from "zod/mini";

// One setting for every Zod schema of the page, the full and the functional form alike.
config({ jitless: true });
