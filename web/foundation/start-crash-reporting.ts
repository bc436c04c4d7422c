// Imported first by the entry module, so crash reporting is on before any other page code runs.
import { startCrashReporting } from "./crash-reporting";

startCrashReporting();
