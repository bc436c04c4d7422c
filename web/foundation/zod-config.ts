// The page's policy refuses eval; Zod's compiled parsers would probe for it (a reported violation
// on every page), so it parses without them.
import { z } from "zod";

z.config({ jitless: true });
