// Hash-and-displace perfect hashing over byte strings; the program's lookup
// (kfw::PerfectHashIndex in src/framework/embedded_assets.h) computes the same hash.

const EMPTY = 0xffffffff;

const MASK64 = (1n << 64n) - 1n;

// 64-bit hash, eight bytes per step (little-endian, the last word zero-padded).
export function keyHash(bytes) {
  let h = 0x9e3779b97f4a7c15n ^ BigInt(bytes.length);
  for (let i = 0; i < bytes.length; i += 8) {
    let word = 0n;
    for (let j = 0; j < 8 && i + j < bytes.length; ++j) word |= BigInt(bytes[i + j]) << BigInt(8 * j);
    h = ((h ^ word) * 0xbf58476d1ce4e5b9n) & MASK64;
    h ^= h >> 31n;
  }
  h ^= h >> 33n;
  h = (h * 0xff51afd7ed558ccdn) & MASK64;
  h ^= h >> 33n;
  return { high: Number(h >> 32n), low: Number(h & 0xffffffffn) };
}

// The low half mixed with a displacement seed.
export function slotHash(low, seed) {
  let h = (low ^ seed) >>> 0;
  h = (h ^ (h >>> 16)) >>> 0;
  h = Math.imul(h, 0x85ebca6b) >>> 0;
  h = (h ^ (h >>> 13)) >>> 0;
  h = Math.imul(h, 0xc2b2ae35) >>> 0;
  h = (h ^ (h >>> 16)) >>> 0;
  return h;
}

// Buckets hold a displacement seed each; slots hold the index of the key that lands there.
export function buildPerfectHash(keys, maxSeed = 1 << 20) {
  if (keys.length === 0) return { buckets: [], slots: [] };
  const hashes = keys.map((k) => keyHash(Buffer.from(k, 'utf8')));
  if (new Set(keys).size !== keys.length) throw new Error('duplicate keys');
  for (let slotCount = keys.length; slotCount <= 4 * keys.length; slotCount = Math.ceil(slotCount * 1.25)) {
    const bucketCount = Math.max(1, Math.ceil(keys.length / 3));
    const members = Array.from({ length: bucketCount }, () => []);
    hashes.forEach((h, i) => members[h.high % bucketCount].push(i));
    const order = [...members.keys()].sort((a, b) => members[b].length - members[a].length);
    const buckets = new Array(bucketCount).fill(0);
    const slots = new Array(slotCount).fill(EMPTY);
    let placedAll = true;
    for (const b of order) {
      const group = members[b];
      if (group.length === 0) break;
      let placed = false;
      for (let seed = 1; seed < maxSeed && !placed; ++seed) {
        const taken = group.map((i) => slotHash(hashes[i].low, seed) % slotCount);
        if (taken.some((s, j) => slots[s] !== EMPTY || taken.indexOf(s) !== j)) continue;
        taken.forEach((s, j) => {
          slots[s] = group[j];
        });
        buckets[b] = seed;
        placed = true;
      }
      if (!placed) {
        placedAll = false;
        break;
      }
    }
    if (placedAll) return { buckets, slots };
  }
  // Only two keys whose hashes agree in every bit that a bucket's seed can move get here.
  throw new Error('no perfect hash found for these keys');
}

export function lookup(table, key) {
  if (table.buckets.length === 0) return undefined;
  const h = keyHash(Buffer.from(key, 'utf8'));
  const seed = table.buckets[h.high % table.buckets.length];
  const entry = table.slots[slotHash(h.low, seed) % table.slots.length];
  return entry === EMPTY ? undefined : entry;
}
