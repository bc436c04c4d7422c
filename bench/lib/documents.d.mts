// Types of documents.mjs, for the data server's tests that build their corpus with it.
export interface Document {
  name: string;
  title: string;
  text: string;
}
export function manualPageText(roff: string): string;
export function manualPages(): Generator<Document>;
export function packageDocuments(): Generator<Document>;
export function machineDocuments(): Document[];
