#!/usr/bin/env python3
# Writes the compressed benchmark rows' input: varied_csv.py BYTES FILE.
import random, sys

# A varied ASCII CSV: an id, words from a small vocabulary, a date, an amount and a code, so that
# it compresses about 3-5 times like real exports, not hundreds of times like a repeated line.
rng = random.Random(20240101)
letters = 'abcdefghijklmnopqrstuvwxyz'
words = [''.join(rng.choice(letters) for _ in range(rng.randint(4, 9))) for _ in range(150)]
states = ['open', 'closed', 'pending', 'paid', 'void']
target = int(sys.argv[1])
out = open(sys.argv[2], 'w')
written = 0
n = 0
while written < target:
    chunk = []
    for _ in range(20000):
        n += 1
        chunk.append('%d,%s,%s,2024-%02d-%02d,%d.%02d,%s,%s\n' % (
            n, rng.choice(words), rng.choice(words), rng.randint(1, 12), rng.randint(1, 28),
            rng.randint(0, 9999), rng.randint(0, 99), rng.choice(states), rng.choice(words)))
    text = ''.join(chunk)
    out.write(text)
    written += len(text)
