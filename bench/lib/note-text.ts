// Text for the notes the browser benchmarks generate: a fixed pseudo-random sequence, so every run
// measures the same notes, and words and sentences drawn from it.
export function random(seed: number) {
  let state = seed;
  return () => ((state = (state * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31);
}

const WORDS = "capture board project research note link source page reading summary draft idea quote".split(" ");

/** `next`, `word` and `sentence` for the note of `seed`; each sentence has one word in one of `marks`. */
export function noteWriter(seed: number, marks: (word: string) => string[]) {
  const next = random(seed);
  const word = () => WORDS[Math.floor(next() * WORDS.length)]!;
  const sentence = () => {
    const parts = Array.from({ length: 8 + Math.floor(next() * 10) }, word);
    const at = Math.floor(next() * parts.length);
    const choices = marks(parts[at]!);
    parts[at] = choices[Math.floor(next() * choices.length)]!;
    return parts.join(" ") + ".";
  };
  return { next, word, sentence };
}
