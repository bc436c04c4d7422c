// Imported by the entry module right after crash reporting, so the storage layout is current before
// any module that reads browser storage (the application store) is evaluated.
import { migrateBrowserStorage } from "./storage-migration";

migrateBrowserStorage();
