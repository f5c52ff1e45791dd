// The stylesheet and the script of the built-in starter theme. Both start
// with a comment line naming the theme, which scaffoldFiles() puts in front.

#include "starter/scaffold_texts.h"

namespace quorva::starter::detail {
namespace {

// Everything is built on the custom properties that layout/theme.liquid
// defines from the theme settings, so merchants restyle without editing CSS.
constexpr std::string_view kStylesheet = R"css(
/* ---------- Reset ---------- */
*,
*::before,
*::after {
  box-sizing: border-box;
}

* {
  margin: 0;
  padding: 0;
}

html {
  -webkit-text-size-adjust: 100%;
  text-size-adjust: 100%;
}

img,
svg {
  display: block;
  max-width: 100%;
}

img {
  height: auto;
}

input,
button,
textarea,
select {
  font: inherit;
  color: inherit;
}

button {
  cursor: pointer;
}

ul {
  list-style: none;
}

a {
  color: inherit;
}

/* ---------- Base ---------- */
body {
  font-family: var(--font-body);
  color: var(--color-text);
  background: var(--color-bg);
  line-height: 1.6;
  -webkit-font-smoothing: antialiased;
}

h1,
h2,
h3,
h4 {
  font-family: var(--font-heading);
  line-height: 1.2;
  letter-spacing: -0.01em;
}

.container {
  width: 100%;
  max-width: var(--container);
  margin: 0 auto;
  padding: 0 1.25rem;
}

.container--narrow {
  max-width: 720px;
}

.text-muted {
  color: color-mix(in srgb, var(--color-text) 60%, transparent);
}

.visually-hidden {
  position: absolute;
  width: 1px;
  height: 1px;
  overflow: hidden;
  clip: rect(0 0 0 0);
  white-space: nowrap;
}

.skip-link {
  position: absolute;
  left: 1rem;
  top: -3rem;
  z-index: 100;
  padding: 0.5rem 1rem;
  background: var(--color-primary);
  color: #ffffff;
  border-radius: var(--radius);
}

.skip-link:focus {
  top: 1rem;
}

/* ---------- Sections ---------- */
.section {
  padding: 4rem 0;
}

.section__heading {
  font-size: clamp(1.5rem, 2.5vw, 2rem);
  margin-bottom: 2rem;
}

.rte > * + * {
  margin-top: 1em;
}

.rte a {
  color: var(--color-primary);
}

.rte + .button {
  margin-top: 1.5rem;
}

.empty-state {
  padding: 3rem 0;
  text-align: center;
  color: color-mix(in srgb, var(--color-text) 70%, transparent);
}

.empty-state .button {
  margin-top: 1.25rem;
}

/* ---------- Buttons and badges ---------- */
.button {
  display: inline-flex;
  align-items: center;
  justify-content: center;
  gap: 0.5rem;
  padding: 0.75rem 1.5rem;
  border: 1px solid var(--color-primary);
  border-radius: var(--radius);
  background: var(--color-primary);
  color: #ffffff;
  font-weight: 600;
  text-decoration: none;
  transition: background-color 0.2s ease, transform 0.2s ease;
}

.button:hover {
  background: color-mix(in srgb, var(--color-primary) 85%, #000000);
}

.button:active {
  transform: translateY(1px);
}

.button:disabled {
  opacity: 0.6;
  cursor: not-allowed;
}

.button--large {
  padding: 1rem 2rem;
  font-size: 1.0625rem;
}

.button--full {
  width: 100%;
}

.badge {
  display: inline-block;
  padding: 0.2rem 0.6rem;
  border-radius: 999px;
  font-size: 0.75rem;
  font-weight: 700;
  letter-spacing: 0.04em;
  text-transform: uppercase;
}

.badge--sale {
  background: var(--color-sale);
  color: #ffffff;
}

.price {
  font-weight: 600;
}

.price--compare {
  margin-left: 0.5rem;
  font-weight: 400;
  color: color-mix(in srgb, var(--color-text) 55%, transparent);
}

/* ---------- Header ---------- */
.site-header {
  position: sticky;
  top: 0;
  z-index: 50;
  background: color-mix(in srgb, var(--color-bg) 92%, transparent);
  backdrop-filter: blur(8px);
  border-bottom: 1px solid var(--color-border);
}

.site-header__inner {
  display: flex;
  align-items: center;
  justify-content: space-between;
  gap: 2rem;
  min-height: 4.5rem;
}

.site-header__logo {
  display: flex;
  align-items: center;
  text-decoration: none;
}

.site-header__name {
  font-family: var(--font-heading);
  font-size: 1.25rem;
  font-weight: 700;
}

.site-nav {
  display: flex;
  gap: 1.75rem;
  margin-right: auto;
}

.site-nav__link {
  font-weight: 500;
  text-decoration: none;
  transition: color 0.2s ease;
}

.site-nav__link:hover {
  color: var(--color-primary);
}

.site-header__cart {
  position: relative;
  display: flex;
  padding: 0.25rem;
}

.cart-count {
  position: absolute;
  top: -0.35rem;
  right: -0.5rem;
  min-width: 1.25rem;
  height: 1.25rem;
  padding: 0 0.3rem;
  border-radius: 999px;
  background: var(--color-primary);
  color: #ffffff;
  font-size: 0.7rem;
  font-weight: 700;
  line-height: 1.25rem;
  text-align: center;
}

/* ---------- Hero ---------- */
.hero {
  position: relative;
  display: flex;
  align-items: center;
  overflow: hidden;
  background: linear-gradient(135deg, var(--color-secondary), var(--color-primary));
  color: #ffffff;
}

.hero__image {
  position: absolute;
  inset: 0;
  width: 100%;
  height: 100%;
  object-fit: cover;
}

.hero__overlay {
  position: absolute;
  inset: 0;
  background: #000000;
}

.hero__content {
  position: relative;
  padding-top: 4rem;
  padding-bottom: 4rem;
}

.hero__heading {
  font-size: clamp(2.25rem, 5vw, 3.75rem);
  color: #ffffff;
}

.hero__subheading {
  max-width: 40rem;
  margin-top: 1rem;
  font-size: 1.125rem;
  opacity: 0.9;
}

.hero--center .hero__subheading {
  margin-left: auto;
  margin-right: auto;
}

.hero--right .hero__subheading {
  margin-left: auto;
}

.hero .button {
  margin-top: 2rem;
  background: #ffffff;
  border-color: #ffffff;
  color: var(--color-secondary);
}

.hero .button:hover {
  background: color-mix(in srgb, #ffffff 88%, var(--color-primary));
}

/* ---------- Product grid and cards ---------- */
.product-grid {
  display: grid;
  gap: 1.5rem;
}

.product-grid--2 {
  grid-template-columns: repeat(2, 1fr);
}

.product-grid--3 {
  grid-template-columns: repeat(3, 1fr);
}

.product-grid--4 {
  grid-template-columns: repeat(auto-fill, minmax(240px, 1fr));
}

.product-card {
  display: flex;
  flex-direction: column;
  text-decoration: none;
}

.product-card__media {
  position: relative;
  aspect-ratio: 1 / 1;
  overflow: hidden;
  border-radius: var(--card-radius);
  background: color-mix(in srgb, var(--color-border) 50%, var(--color-bg));
}

.product-card__image {
  width: 100%;
  height: 100%;
  object-fit: cover;
  transition: transform 0.4s ease;
}

.product-card:hover .product-card__image {
  transform: scale(1.03);
}

.product-card__placeholder {
  display: flex;
  align-items: center;
  justify-content: center;
  height: 100%;
  color: color-mix(in srgb, var(--color-text) 35%, transparent);
}

.product-card__badge {
  position: absolute;
  top: 0.75rem;
  left: 0.75rem;
}

.product-card__info {
  padding-top: 0.875rem;
}

.product-card__vendor {
  font-size: 0.8125rem;
  letter-spacing: 0.04em;
  text-transform: uppercase;
  color: color-mix(in srgb, var(--color-text) 60%, transparent);
}

.product-card__title {
  font-family: var(--font-body);
  font-size: 1rem;
  font-weight: 500;
}

.product-card__price {
  margin-top: 0.25rem;
}

.collection__count {
  margin-bottom: 1.5rem;
}

/* ---------- Product page ---------- */
.product__layout {
  display: grid;
  grid-template-columns: 1fr 1fr;
  gap: 3rem;
  align-items: start;
}

.product__media {
  display: grid;
  gap: 1rem;
}

.product__image {
  width: 100%;
  border-radius: var(--card-radius);
}

.product__image--empty {
  display: flex;
  align-items: center;
  justify-content: center;
  aspect-ratio: 1 / 1;
  background: color-mix(in srgb, var(--color-border) 50%, var(--color-bg));
  color: color-mix(in srgb, var(--color-text) 50%, transparent);
}

.product__info {
  position: sticky;
  top: 6rem;
  display: flex;
  flex-direction: column;
  gap: 1.25rem;
}

.product__vendor {
  font-size: 0.875rem;
  letter-spacing: 0.06em;
  text-transform: uppercase;
  color: color-mix(in srgb, var(--color-text) 60%, transparent);
}

.product__title {
  font-size: clamp(1.75rem, 3vw, 2.5rem);
}

.product__price {
  display: flex;
  align-items: center;
  gap: 0.5rem;
  font-size: 1.25rem;
}

/* ---------- Banner, rich text, image with text ---------- */
.banner {
  padding: 3.5rem 0;
  background: var(--color-secondary);
  color: #ffffff;
}

.banner__title {
  font-size: clamp(2rem, 4vw, 3rem);
}

.banner__description {
  max-width: 40rem;
  margin-top: 0.75rem;
  opacity: 0.85;
}

.image-with-text__layout {
  display: grid;
  grid-template-columns: 1fr 1fr;
  gap: 3rem;
  align-items: center;
}

.image-with-text__image {
  width: 100%;
  border-radius: var(--card-radius);
}

.image-with-text__placeholder {
  display: flex;
  align-items: center;
  justify-content: center;
  aspect-ratio: 4 / 3;
  border-radius: var(--card-radius);
  background: #e5e7eb;
  color: #6b7280;
  font-weight: 500;
}

.image-with-text__content .button {
  margin-top: 1.5rem;
}

/* ---------- Newsletter ---------- */
.newsletter {
  background: var(--color-secondary);
  color: #ffffff;
}

.newsletter__inner {
  text-align: center;
}

.newsletter__heading {
  font-size: clamp(1.5rem, 2.5vw, 2rem);
}

.newsletter__subheading {
  margin-top: 0.75rem;
  opacity: 0.85;
}

.newsletter__form {
  display: flex;
  gap: 0.75rem;
  max-width: 30rem;
  margin: 2rem auto 0;
}

.newsletter__input,
.search__input {
  flex: 1;
  min-width: 0;
  padding: 0.75rem 1rem;
  border: 1px solid var(--color-border);
  border-radius: var(--radius);
  background: var(--color-bg);
  color: var(--color-text);
}

.newsletter__input:focus,
.search__input:focus {
  outline: 2px solid var(--color-primary);
  outline-offset: 1px;
}

/* ---------- Search ---------- */
.search__form {
  display: flex;
  gap: 0.75rem;
  max-width: 36rem;
  margin-bottom: 2.5rem;
}

/* ---------- Cart ---------- */
.cart__items {
  border-top: 1px solid var(--color-border);
}

.cart-item {
  display: grid;
  grid-template-columns: 120px 1fr auto;
  gap: 1.5rem;
  align-items: center;
  padding: 1.25rem 0;
  border-bottom: 1px solid var(--color-border);
}

.cart-item__image {
  width: 120px;
  height: 120px;
  object-fit: cover;
  border-radius: var(--card-radius);
}

.cart-item__image--empty {
  background: color-mix(in srgb, var(--color-border) 50%, var(--color-bg));
}

.cart-item__title {
  font-weight: 600;
}

.cart-item__vendor {
  font-size: 0.875rem;
}

.cart-item__price {
  white-space: nowrap;
}

.cart__footer {
  display: flex;
  flex-direction: column;
  align-items: flex-end;
  gap: 1.25rem;
  margin-top: 2rem;
}

.cart__total {
  display: flex;
  gap: 1.5rem;
  font-size: 1.25rem;
}

/* ---------- 404 and order confirmation ---------- */
.not-found__heading {
  font-size: clamp(2rem, 4vw, 3rem);
}

.not-found__text {
  margin: 1rem 0 2rem;
}

.checkout {
  padding-top: 4rem;
  padding-bottom: 4rem;
}

.checkout__title {
  margin-bottom: 2rem;
}

.confirmation {
  display: flex;
  flex-direction: column;
  align-items: center;
  gap: 1rem;
  padding: 5rem 0;
  text-align: center;
}

.confirmation__icon {
  color: var(--color-primary);
}

.confirmation__title {
  font-size: clamp(1.75rem, 3vw, 2.25rem);
}

/* ---------- Footer ---------- */
.site-footer {
  padding-top: 4rem;
  background: var(--color-secondary);
  color: color-mix(in srgb, #ffffff 80%, transparent);
}

.site-footer__grid {
  display: grid;
  grid-template-columns: 2fr 1fr 1fr;
  gap: 3rem;
}

.site-footer__name {
  font-family: var(--font-heading);
  font-size: 1.25rem;
  font-weight: 700;
  color: #ffffff;
}

.site-footer__tagline {
  margin-top: 0.5rem;
}

.site-footer__heading {
  margin-bottom: 1rem;
  font-size: 0.875rem;
  letter-spacing: 0.08em;
  text-transform: uppercase;
  color: #ffffff;
}

.site-footer__links {
  display: grid;
  gap: 0.5rem;
}

.site-footer__links a {
  text-decoration: none;
  transition: color 0.2s ease;
}

.site-footer__links a:hover {
  color: #ffffff;
}

.site-footer__bottom {
  margin-top: 3rem;
  padding-top: 1.5rem;
  padding-bottom: 1.5rem;
  border-top: 1px solid color-mix(in srgb, #ffffff 15%, transparent);
  font-size: 0.875rem;
}

/* ---------- Pagination ---------- */
.pagination {
  display: flex;
  justify-content: center;
  gap: 0.5rem;
  margin-top: 3rem;
}

.pagination__link {
  display: inline-flex;
  align-items: center;
  justify-content: center;
  min-width: 2.5rem;
  height: 2.5rem;
  padding: 0 0.75rem;
  border: 1px solid var(--color-border);
  border-radius: var(--radius);
  text-decoration: none;
}

.pagination__link:hover {
  border-color: var(--color-primary);
  color: var(--color-primary);
}

.pagination__link--active {
  background: var(--color-primary);
  border-color: var(--color-primary);
  color: #ffffff;
}

.pagination__gap {
  display: inline-flex;
  align-items: center;
  padding: 0 0.25rem;
}

/* ---------- Small screens ---------- */
@media (max-width: 768px) {
  .section {
    padding: 2.5rem 0;
  }

  .hero {
    min-height: 400px !important;
  }

  .product-grid--3,
  .product-grid--4 {
    grid-template-columns: repeat(2, 1fr);
  }

  .product__layout,
  .image-with-text__layout,
  .site-footer__grid {
    grid-template-columns: 1fr;
  }

  .product__info {
    position: static;
  }

  .site-header__inner {
    gap: 1rem;
  }

  .site-nav {
    gap: 1rem;
  }

  .cart-item {
    grid-template-columns: 80px 1fr;
  }

  .cart-item__image {
    width: 80px;
    height: 80px;
  }

  .cart-item__price {
    grid-column: 2;
  }

  .newsletter__form,
  .search__form {
    flex-direction: column;
  }
}
)css";

// Progressive enhancement only: without the script the buttons still render,
// and every lookup tolerates a page that lacks the element it looks for.
constexpr std::string_view kScript = R"js(
(function () {
  'use strict';

  var RESET_DELAY_MS = 1500;
  var LABEL = 'Add to cart';

  function restore(button) {
    button.textContent = LABEL;
    button.disabled = false;
  }

  function bumpCartCount() {
    var counter = document.querySelector('.cart-count');
    if (!counter) return;
    var current = parseInt(counter.textContent, 10) || 0;
    counter.textContent = String(current + 1);
  }

  function addToCart(event) {
    event.preventDefault();
    var button = event.currentTarget;
    var productId = button.dataset.productId;
    if (!productId) return;

    button.disabled = true;
    button.textContent = 'Adding...';

    fetch('/cart/add', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify({ product_id: productId, quantity: 1 })
    })
      .then(function (response) {
        if (!response.ok) {
          restore(button);
          return;
        }
        button.textContent = 'Added!';
        bumpCartCount();
        setTimeout(function () {
          restore(button);
        }, RESET_DELAY_MS);
      })
      .catch(function () {
        restore(button);
      });
  }

  document.addEventListener('DOMContentLoaded', function () {
    var buttons = document.querySelectorAll('.add-to-cart');
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].addEventListener('click', addToCart);
    }
  });
})();
)js";

}  // namespace

// Returns a view of the constant stylesheet with no copy; the view stays valid for the whole run
// because kStylesheet has static storage. The raw string opens with a line break, so its first
// line is empty and cutting the text up to the first newline removes no CSS. The rules read custom
// properties such as --color-primary, --radius, --card-radius and --container that
// layout/theme.liquid sets in :root. The markup builds class names like product-grid--2, --3 and
// --4 from a columns setting. Below 768px, three- and four-column grids fall to two columns and
// two-column layouts to one. The !important on .hero lets 400px beat the inline min-height that
// sections/hero.liquid writes (500 by default).
std::string_view stylesheetBody() { return kStylesheet; }
// Returns a view of the constant script, valid for the whole run. On DOMContentLoaded the script
// binds a click handler to every .add-to-cart element. A click on a button without data-product-id
// stops after preventDefault. Otherwise it posts {product_id, quantity: 1} as JSON to /cart/add.
// On a 2xx answer it shows 'Added!', adds one to the first .cart-count (text '3' becomes '4',
// unreadable text counts as 0) and restores the button after 1500 ms. On any other status, or when
// fetch rejects, it restores at once. Restoring always writes 'Add to cart', whatever the button
// said before.
std::string_view scriptBody() { return kScript; }

}  // namespace quorva::starter::detail
