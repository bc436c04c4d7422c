// Imported first by the entry module, so crash reporting is on before any other page code runs. A
// build without a DSN leaves the reporting library out of the page altogether.
import { startCrashReporting } from "./crash-reporting";

if (__HALVI_CRASH_REPORTS__) startCrashReporting();
