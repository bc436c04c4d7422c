// Holds the data server's answers against the shared wire records. Only development builds and
// tests load this module (see `checkedAnswer`), so production carries no schema code.
import { answerSchemas, type AnswerName } from "../../wire/records";
import "./zod-config";

/** Throws, naming each field that differs, when `value` is not the record `name`. */
export function checkAnswer(name: AnswerName, path: string, value: unknown): void {
  const result = answerSchemas[name].safeParse(value);
  if (result.success) return;
  const fields = result.error.issues.map((issue) => `${issue.path.join(".") || "(whole answer)"}: ${issue.message}`);
  throw new Error(`The answer to ${path} is not a ${name} record. ${fields.join("; ")}`);
}
