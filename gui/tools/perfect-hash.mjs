// Hash-and-displace perfect hashing over byte strings; the program's lookup
// (kfw::PerfectHashIndex in src/framework/embedded_assets.h) computes the same hash.

const EMPTY = 0xffffffff;

// 32-bit FNV-1a started from the seed, then an avalanche mix.
export function perfectHash(bytes, seed) {
  let h = (2166136261 ^ seed) >>> 0;
  for (const c of bytes) {
    h = (h ^ c) >>> 0;
    h = Math.imul(h, 16777619) >>> 0;
  }
  h = (h ^ (h >>> 16)) >>> 0;
  h = Math.imul(h, 0x85ebca6b) >>> 0;
  h = (h ^ (h >>> 13)) >>> 0;
  h = Math.imul(h, 0xc2b2ae35) >>> 0;
  h = (h ^ (h >>> 16)) >>> 0;
  return h;
}

// Buckets hold a displacement seed each; slots hold the index of the key that lands there.
export function buildPerfectHash(keys, maxSeed = 1 << 22) {
  if (keys.length === 0) return { buckets: [], slots: [] };
  const encoded = keys.map((k) => Buffer.from(k, 'utf8'));
  if (new Set(keys).size !== keys.length) throw new Error('duplicate keys');
  for (let slotCount = keys.length; ; slotCount = Math.ceil(slotCount * 1.25)) {
    const bucketCount = Math.max(1, Math.ceil(keys.length / 3));
    const members = Array.from({ length: bucketCount }, () => []);
    encoded.forEach((bytes, i) => members[perfectHash(bytes, 0) % bucketCount].push(i));
    const order = [...members.keys()].sort((a, b) => members[b].length - members[a].length);
    const buckets = new Array(bucketCount).fill(0);
    const slots = new Array(slotCount).fill(EMPTY);
    let placedAll = true;
    for (const b of order) {
      const group = members[b];
      if (group.length === 0) break;
      let placed = false;
      for (let seed = 1; seed < maxSeed && !placed; ++seed) {
        const taken = group.map((i) => perfectHash(encoded[i], seed) % slotCount);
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
}

export function lookup(table, key) {
  if (table.buckets.length === 0) return undefined;
  const bytes = Buffer.from(key, 'utf8');
  const seed = table.buckets[perfectHash(bytes, 0) % table.buckets.length];
  const entry = table.slots[perfectHash(bytes, seed) % table.slots.length];
  return entry === EMPTY ? undefined : entry;
}
