#!/usr/bin/env python3
"""Writes a storefront page of about 60 KB with 40 href/src values under
/cdn/shop/t/4/assets/ (index.html), and its gzip form for gzip_static."""
import gzip
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
parts = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Bench Store</title>\n']
for i in range(10):
    parts.append(f'<link rel="stylesheet" href="/cdn/shop/t/4/assets/section-{i}.css?v=1712345678">\n')
parts.append('</head>\n<body>\n')
for i in range(20):
    parts.append(f'<div class="card"><img src="/cdn/shop/t/4/assets/product-{i}.png?v=3" alt="Product {i}">'
                 f'<a href="/products/product-{i}">Product {i}</a></div>\n')
for i in range(10):
    parts.append(f"<script src='/cdn/shop/t/4/assets/component-{i}.js?v=9' defer></script>\n")
filler = ('<p class="copy">Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor '
          'incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud.</p>\n')
body = ''.join(parts)
i = 0
while len(body) + len(filler) < 60 * 1024 - 100:
    body += filler.replace('copy', f'copy-{i}')
    i += 1
body += '</body>\n</html>\n'
data = body.encode()
with open(os.path.join(out, 'index.html'), 'wb') as f:
    f.write(data)
with open(os.path.join(out, 'index.html.gz'), 'wb') as f:
    f.write(gzip.compress(data, 6))
print(f'page: {len(data)} bytes, {body.count("/cdn/shop/t/4/assets/")} asset values')
