// What can go wrong in the domain, said in its own terms. Domain, file and search modules throw
// these; http/errors.ts gives each kind its status, so no rule here knows about HTTP.

export type ErrorKind =
  | 'invalid' // the input breaks a rule: nothing was changed
  | 'not-found' // the thing named does not exist (or can never exist)
  | 'conflict' // the input is fine but clashes with what is stored
  | 'too-large' // a file over the size limit
  | 'outside-library' // a path that leads out of the library folder
  | 'storage-full' // the disk or the database is full
  | 'unavailable'; // the database cannot be used

export class DomainError extends Error {
  constructor(
    readonly kind: ErrorKind,
    message: string,
    readonly code: string,
  ) {
    super(message);
  }
}

export const STORAGE_FULL_TEXT = "Couldn't save: storage limit exceeded. Free up disk space and try again.";
/** The page's placeholder ids (`temp-…`, `pending-…`) name records that are not saved yet. */
export const UNSAVED_TEXT = "This item hasn't been saved yet.";

export const invalid = (message: string, code = 'invalid_input') => new DomainError('invalid', message, code);
export const notFound = (message: string, code = 'not_found') => new DomainError('not-found', message, code);
export const conflict = (message: string, code = 'conflict') => new DomainError('conflict', message, code);
export const tooLarge = (message: string, code: string) => new DomainError('too-large', message, code);
export const outsideLibrary = (message: string) => new DomainError('outside-library', message, 'outside_library');
export const storageFull = () => new DomainError('storage-full', STORAGE_FULL_TEXT, 'storage_full');
export const unavailable = (message: string, code: string) => new DomainError('unavailable', message, code);
