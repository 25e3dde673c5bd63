// A small GIF89a writer for the program's pictures: RGBA pixels in, one indexed image out, with one
// transparent colour for pixels that are mostly transparent.

// Indexed pixels of an RGBA image: partly transparent pixels at or above `threshold` are laid on the matte
// colour ([r, g, b], or null to keep their own colour); the rest become transparent (index 0).
export function indexPixels(rgba, width, height, { threshold = 96, matte = [255, 255, 255] } = {}) {
  const n = width * height;
  const rgb = new Uint32Array(n);
  const clear = new Uint8Array(n);
  let anyClear = false;
  for (let i = 0; i < n; i++) {
    const a = rgba[i * 4 + 3];
    if (a < threshold) {
      clear[i] = 1;
      anyClear = true;
      continue;
    }
    let r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2];
    if (a < 255 && matte) {
      const f = a / 255;
      r = Math.round(r * f + matte[0] * (1 - f));
      g = Math.round(g * f + matte[1] * (1 - f));
      b = Math.round(b * f + matte[2] * (1 - f));
    }
    rgb[i] = (r << 16) | (g << 8) | b;
  }
  // Fewer colours until they fit the table (index 0 stays for transparency).
  const room = anyClear ? 255 : 256;
  let shift = 0;
  let colours;
  for (;;) {
    const mask = (0xff >> shift) << shift;
    const round = shift ? 1 << (shift - 1) : 0;
    const m = (mask << 16) | (mask << 8) | mask;
    const r = (round << 16) | (round << 8) | round;
    colours = new Map();
    for (let i = 0; i < n; i++) {
      if (clear[i]) continue;
      const c = shift ? (rgb[i] & m) | r : rgb[i];
      if (!colours.has(c)) colours.set(c, colours.size + (anyClear ? 1 : 0));
    }
    if (colours.size <= room) {
      if (shift) for (let i = 0; i < n; i++) if (!clear[i]) rgb[i] = (rgb[i] & m) | r;
      break;
    }
    shift++;
  }
  const index = new Uint8Array(n);
  for (let i = 0; i < n; i++) index[i] = clear[i] ? 0 : colours.get(rgb[i]);
  const palette = [];
  if (anyClear) palette.push(0xffffff);
  for (const c of colours.keys()) palette.push(c);
  if (palette.length === 0) palette.push(0xffffff);
  return { index, palette, transparent: anyClear };
}

// LZW data of indexed pixels with the given minimum code size, as GIF sub-blocks.
function lzw(index, minSize) {
  const clearCode = 1 << minSize;
  const endCode = clearCode + 1;
  const out = [];
  let bits = 0, nbits = 0, size = minSize + 1, next = endCode + 1;
  let dict = new Map();
  const emit = (code) => {
    bits |= code << nbits;
    nbits += size;
    while (nbits >= 8) {
      out.push(bits & 0xff);
      bits >>>= 8;
      nbits -= 8;
    }
  };
  emit(clearCode);
  let prefix = index[0];
  for (let i = 1; i < index.length; i++) {
    const k = index[i];
    const key = prefix * 256 + k;
    const found = dict.get(key);
    if (found !== undefined) {
      prefix = found;
      continue;
    }
    emit(prefix);
    if (next < 4096) {
      dict.set(key, next++);
      if (next > 1 << size && size < 12) size++;
    } else {
      emit(clearCode);
      dict = new Map();
      size = minSize + 1;
      next = endCode + 1;
    }
    prefix = k;
  }
  emit(prefix);
  emit(endCode);
  if (nbits > 0) out.push(bits & 0xff);
  const blocks = [];
  for (let i = 0; i < out.length; i += 255) {
    const chunk = out.slice(i, i + 255);
    blocks.push(chunk.length, ...chunk);
  }
  blocks.push(0);
  return blocks;
}

// The GIF file of an RGBA image.
export function encodeGif(rgba, width, height, options) {
  const { index, palette, transparent } = indexPixels(rgba, width, height, options);
  let tableBits = 1;
  while (1 << tableBits < palette.length) tableBits++;
  const bytes = [];
  const word = (v) => bytes.push(v & 0xff, (v >> 8) & 0xff);
  bytes.push(...Buffer.from('GIF89a', 'latin1'));
  word(width);
  word(height);
  bytes.push(0x80 | ((tableBits - 1) << 4) | (tableBits - 1), 0, 0);
  for (let i = 0; i < 1 << tableBits; i++) {
    const c = palette[i] ?? 0;
    bytes.push((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
  }
  if (transparent) bytes.push(0x21, 0xf9, 4, 0x01, 0, 0, 0, 0);
  bytes.push(0x2c);
  word(0);
  word(0);
  word(width);
  word(height);
  bytes.push(0);
  const minSize = Math.max(2, tableBits);
  bytes.push(minSize, ...lzw(index, minSize));
  bytes.push(0x3b);
  return Buffer.from(bytes);
}
