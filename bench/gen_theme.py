#!/usr/bin/env python3
"""Generates a large synthetic theme for the benchmarks: about 2,000 files and
40 MB of Liquid, CSS, JS, JSON and images, with a few planted findings.

Deterministic for a given seed, so runs compare like with like.
Usage: gen_theme.py OUT_DIR [--seed N]
"""
import argparse
import json
import os
import random

WORDS = ("product collection cart price title image variant option media gallery hero banner "
         "footer header menu link block section setting label button card grid column row "
         "featured sale badge inventory quantity vendor description summary search filter "
         "sort page blog article comment customer account address order shipping tax").split()


def liquid_section(rng, n):
    parts = [f"{{%- comment -%}} Section {n}: generated for benchmarks {{%- endcomment -%}}\n"]
    parts.append(f'<section class="section-{n} {rng.choice(WORDS)}-{rng.choice(WORDS)}" '
                 f'data-section-id="{{{{ section.id }}}}">\n')
    for i in range(rng.randint(30, 46)):
        w1, w2, w3 = rng.choice(WORDS), rng.choice(WORDS), rng.choice(WORDS)
        parts.append(
            f'  {{% if section.settings.show_{w1}_{i} %}}\n'
            f'    <div class="{w1}__{w2} {w3}--{i % 7}">\n'
            f'      {{% for {w2} in {w1}s.{w3} limit: {rng.randint(2, 12)} %}}\n'
            f'        <a href="{{{{ {w2}.url }}}}" class="{w2}-link">{{{{ {w2}.title | escape }}}}</a>\n'
            f'        {{%- render \'{w3}-card\', item: {w2}, index: forloop.index -%}}\n'
            f'      {{% endfor %}}\n'
            f'      <p>{{{{ \'sections.{w1}.{w2}\' | t }}}} {i}</p>\n'
            f'    </div>\n'
            f'  {{% endif %}}\n')
    parts.append("</section>\n")
    return "".join(parts)


def css_file(rng, n):
    out = [f"/* stylesheet {n} */\n"]
    for i in range(rng.randint(280, 380)):
        w1, w2 = rng.choice(WORDS), rng.choice(WORDS)
        out.append(f".{w1}-{w2}-{i} {{\n  display: {rng.choice(['flex', 'grid', 'block'])};\n"
                   f"  margin: {rng.randint(0, 40)}px {rng.randint(0, 40)}px;\n"
                   f"  color: var(--color-{rng.choice(WORDS)});\n"
                   f"  font-size: {rng.randint(10, 48) / 10}rem;\n}}\n")
    return "".join(out)


def js_file(rng, n):
    out = [f"// script {n}\n(function () {{\n  'use strict';\n"]
    for i in range(rng.randint(260, 340)):
        w1, w2 = rng.choice(WORDS), rng.choice(WORDS)
        out.append(f"  function {w1}{w2.capitalize()}{i}(el, opts) {{\n"
                   f"    const {w2} = el.querySelector('[data-{w1}=\"{i}\"]');\n"
                   f"    if (!{w2}) return {rng.randint(0, 999)};\n"
                   f"    {w2}.addEventListener('click', () => opts.on{w1.capitalize()}({w2}.dataset.{w2}));\n"
                   f"    return {w2}.children.length + {rng.randint(0, 99)};\n  }}\n")
    out.append("})();\n")
    return "".join(out)


def json_file(rng, n):
    doc = {"name": f"template-{n}", "sections": {}, "order": []}
    for i in range(rng.randint(25, 45)):
        key = f"{rng.choice(WORDS)}-{i}"
        doc["sections"][key] = {"type": rng.choice(WORDS),
                                "settings": {w: rng.choice([True, False, rng.randint(0, 100), w])
                                             for w in rng.sample(WORDS, 6)}}
        doc["order"].append(key)
    return json.dumps(doc, indent=2)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=20261216)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    out = args.out

    write(f"{out}/theme.json", json.dumps({"name": "Bench Theme", "version": "1.0.0"}, indent=2))
    write(f"{out}/layout/theme.liquid", "<!doctype html>\n<html>{{ content_for_layout }}</html>\n")
    for t in ("index", "product", "collection", "cart", "404", "search"):
        write(f"{out}/templates/{t}.liquid", f"{{% section '{t}-main' %}}\n")
    write(f"{out}/config/settings_schema.json", json.dumps([{"name": "theme_info"}], indent=2))
    write(f"{out}/sections/header.liquid", "<header>{{ shop.name }}</header>\n")
    write(f"{out}/sections/footer.liquid", "<footer>{{ shop.name }}</footer>\n")
    write(f"{out}/locales/en.json", json.dumps({"general": {"title": "Bench"}}, indent=2))

    for n in range(1000):
        write(f"{out}/sections/section-{n:04d}.liquid", liquid_section(rng, n))
    for n in range(300):
        write(f"{out}/snippets/snippet-{n:04d}.liquid", liquid_section(rng, n)[:9000] + "\n")
    for n in range(200):
        write(f"{out}/assets/style-{n:04d}.css", css_file(rng, n))
    for n in range(200):
        write(f"{out}/assets/script-{n:04d}.js", js_file(rng, n))
    for n in range(180):
        write(f"{out}/templates/page-{n:04d}.json", json_file(rng, n))
    for n in range(100):
        ext = ("png", "jpg", "webp", "gif")[n % 4]
        write(f"{out}/assets/image-{n:04d}.{ext}", rng.randbytes(rng.randint(4_000, 12_000)))
    # Files a theme carries that the tools must pass over.
    write(f"{out}/README.md", "# Bench theme\n")
    write(f"{out}/node_modules/pkg/index.js", "module.exports = 1;\n")

    # Planted findings: a CDN link, a credential, unbalanced tags, invalid JSON, an oversized image.
    write(f"{out}/snippets/planted-cdn.liquid",
          '<script src="https://cdnjs.cloudflare.com/ajax/libs/jquery/3.7.1/jquery.min.js"></script>\n')
    write(f"{out}/assets/planted-secret.js", 'const config = { api_key: "sk_live_abcdefghijklmnopqrstuvwx" };\n')
    write(f"{out}/sections/planted-unbalanced.liquid", "{% if product %}<p>{{ product.title }}</p>\n")
    write(f"{out}/templates/planted-invalid.json", '{"sections": {"main": }\n')
    write(f"{out}/assets/planted-large.png", rng.randbytes(2_200_000))


if __name__ == "__main__":
    main()
