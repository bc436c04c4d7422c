// Writes a tiny "llama" GGUF model with random weights for tests: 2 layers, embedding 64, 4 heads,
// feed-forward 128, context 256, a SentencePiece-style vocabulary with all 256 byte tokens, and a
// ChatML template. It loads in milliseconds and answers gibberish, which is all tests need of it.
//   node model-server/test/tiny-model.mjs <file>
import { writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const ALIGNMENT = 32;
const SHAPE = { layers: 2, embedding: 64, heads: 4, feedForward: 128, context: 256 };

const TYPE = { UINT32: 4, INT32: 5, FLOAT32: 6, STRING: 8, ARRAY: 9 };
const GGML_F32 = 0;
const TOKEN_TYPE = { NORMAL: 1, UNKNOWN: 2, CONTROL: 3, BYTE: 6 };

const CHATML_TEMPLATE =
  "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\n' + message['content'] + '<|im_end|>' + '\n'}}{% endfor %}" +
  "{% if add_generation_prompt %}{{ '<|im_start|>assistant\n' }}{% endif %}";

const WORDS = (
  "the of and to in is it that for on with as was at by be this from or an are not have but had " +
  "his they you were her she which will their one all would there what so up out if about who get " +
  "summary tags category research design content product market finance notes idea link page video " +
  "capture board project bread tide coast model answer local halvi test words small random"
).split(" ");

function vocabulary() {
  const tokens = [
    ["<unk>", TOKEN_TYPE.UNKNOWN],
    ["<s>", TOKEN_TYPE.CONTROL],
    ["</s>", TOKEN_TYPE.CONTROL],
    ["<|im_start|>", TOKEN_TYPE.CONTROL],
    ["<|im_end|>", TOKEN_TYPE.CONTROL],
  ];
  for (let byte = 0; byte < 256; byte += 1) tokens.push([`<0x${byte.toString(16).toUpperCase().padStart(2, "0")}>`, TOKEN_TYPE.BYTE]);
  const pieces = new Set(["\u2581"]);
  for (const letter of "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;!?-'\"()") pieces.add(letter);
  for (const word of WORDS) {
    pieces.add(`\u2581${word}`);
    pieces.add(word);
  }
  for (const piece of pieces) tokens.push([piece, TOKEN_TYPE.NORMAL]);
  return tokens;
}

// A small deterministic generator, so every run writes the same file.
function randomNormals(count, seed, scale) {
  const values = new Float32Array(count);
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return (state + 0.5) / 2 ** 32;
  };
  for (let i = 0; i < count; i += 1) values[i] = Math.sqrt(-2 * Math.log(next())) * Math.cos(2 * Math.PI * next()) * scale;
  return values;
}

class Writer {
  chunks = [];
  length = 0;
  push(buffer) {
    this.chunks.push(buffer);
    this.length += buffer.length;
  }
  u32(value) {
    const b = Buffer.alloc(4);
    b.writeUInt32LE(value);
    this.push(b);
  }
  i32(value) {
    const b = Buffer.alloc(4);
    b.writeInt32LE(value);
    this.push(b);
  }
  u64(value) {
    const b = Buffer.alloc(8);
    b.writeBigUInt64LE(BigInt(value));
    this.push(b);
  }
  f32(value) {
    const b = Buffer.alloc(4);
    b.writeFloatLE(value);
    this.push(b);
  }
  string(text) {
    const bytes = Buffer.from(text, "utf8");
    this.u64(bytes.length);
    this.push(bytes);
  }
  pad() {
    const rest = this.length % ALIGNMENT;
    if (rest !== 0) this.push(Buffer.alloc(ALIGNMENT - rest));
  }
}

const WRITE_VALUE = {
  [TYPE.UINT32]: (w, v) => w.u32(v),
  [TYPE.INT32]: (w, v) => w.i32(v),
  [TYPE.FLOAT32]: (w, v) => w.f32(v),
  [TYPE.STRING]: (w, v) => w.string(v),
};

function tensors(vocabSize) {
  const { layers, embedding, feedForward } = SHAPE;
  const list = [
    ["token_embd.weight", [embedding, vocabSize]],
    ["output_norm.weight", [embedding]],
    ["output.weight", [embedding, vocabSize]],
  ];
  for (let i = 0; i < layers; i += 1) {
    list.push(
      [`blk.${i}.attn_norm.weight`, [embedding]],
      [`blk.${i}.attn_q.weight`, [embedding, embedding]],
      [`blk.${i}.attn_k.weight`, [embedding, embedding]],
      [`blk.${i}.attn_v.weight`, [embedding, embedding]],
      [`blk.${i}.attn_output.weight`, [embedding, embedding]],
      [`blk.${i}.ffn_norm.weight`, [embedding]],
      [`blk.${i}.ffn_gate.weight`, [embedding, feedForward]],
      [`blk.${i}.ffn_up.weight`, [embedding, feedForward]],
      [`blk.${i}.ffn_down.weight`, [feedForward, embedding]],
    );
  }
  // Norms start at one, as a trained model's roughly do; every other weight is small noise.
  return list.map(([name, dims], index) => {
    const count = dims.reduce((a, b) => a * b, 1);
    const values = name.endsWith("norm.weight") ? new Float32Array(count).fill(1) : randomNormals(count, 1234 + index, 0.08);
    return { name, dims, data: Buffer.from(values.buffer) };
  });
}

/** The tiny model's bytes. */
export function tinyModelBytes(context = SHAPE.context) {
  const vocab = vocabulary();
  const { layers, embedding, heads, feedForward } = SHAPE;
  const metadata = [
    ["general.architecture", TYPE.STRING, "llama"],
    ["general.name", TYPE.STRING, "halvi-tiny-test"],
    ["general.file_type", TYPE.UINT32, 0],
    ["general.alignment", TYPE.UINT32, ALIGNMENT],
    ["llama.context_length", TYPE.UINT32, context],
    ["llama.embedding_length", TYPE.UINT32, embedding],
    ["llama.block_count", TYPE.UINT32, layers],
    ["llama.feed_forward_length", TYPE.UINT32, feedForward],
    ["llama.attention.head_count", TYPE.UINT32, heads],
    ["llama.attention.head_count_kv", TYPE.UINT32, heads],
    ["llama.rope.dimension_count", TYPE.UINT32, embedding / heads],
    ["llama.attention.layer_norm_rms_epsilon", TYPE.FLOAT32, 1e-5],
    ["llama.vocab_size", TYPE.UINT32, vocab.length],
    ["tokenizer.ggml.model", TYPE.STRING, "llama"],
    ["tokenizer.ggml.tokens", [TYPE.STRING], vocab.map(([piece]) => piece)],
    ["tokenizer.ggml.scores", [TYPE.FLOAT32], vocab.map((_, i) => -i)],
    ["tokenizer.ggml.token_type", [TYPE.INT32], vocab.map(([, type]) => type)],
    ["tokenizer.ggml.bos_token_id", TYPE.UINT32, 1],
    ["tokenizer.ggml.eos_token_id", TYPE.UINT32, 4],
    ["tokenizer.ggml.unknown_token_id", TYPE.UINT32, 0],
    ["tokenizer.chat_template", TYPE.STRING, CHATML_TEMPLATE],
  ];
  const weights = tensors(vocab.length);

  const w = new Writer();
  w.push(Buffer.from("GGUF", "ascii"));
  w.u32(3);
  w.u64(weights.length);
  w.u64(metadata.length);
  for (const [key, type, value] of metadata) {
    w.string(key);
    if (Array.isArray(type)) {
      w.u32(TYPE.ARRAY);
      w.u32(type[0]);
      w.u64(value.length);
      for (const item of value) WRITE_VALUE[type[0]](w, item);
    } else {
      w.u32(type);
      WRITE_VALUE[type](w, value);
    }
  }
  let offset = 0;
  for (const tensor of weights) {
    w.string(tensor.name);
    w.u32(tensor.dims.length);
    for (const dim of tensor.dims) w.u64(dim);
    w.u32(GGML_F32);
    w.u64(offset);
    offset += Math.ceil(tensor.data.length / ALIGNMENT) * ALIGNMENT;
  }
  w.pad();
  for (const tensor of weights) {
    w.push(tensor.data);
    w.pad();
  }
  return Buffer.concat(w.chunks);
}

/** `context` raises the trained context length for callers whose prompts need more than 256 tokens. */
export function writeTinyModel(file, { context = SHAPE.context } = {}) {
  writeFileSync(file, tinyModelBytes(context));
  return file;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const file = process.argv[2];
  if (!file) {
    process.stderr.write("usage: node tiny-model.mjs <file>\n");
    process.exit(2);
  }
  writeTinyModel(file);
}
