// Liquid markup of the built-in starter theme: the page frame, the page
// templates, the sections and the snippets.
//
// Every tag is written "{% ... %}" or "{%- ... -%}" with a blank or dash after
// the opening delimiter, so that the balance check of `theme check` counts
// each tag once on both sides.

#include <array>

#include "starter/scaffold_texts.h"

namespace quorva::starter::detail {
namespace {

// Page frame around every page's content_for_layout. The :root block turns each theme setting into
// a custom property and falls back to the schema default when a setting is empty; for example,
// cards.border_radius 12 gives "--card-radius: 12px". Font names are quoted so names containing
// spaces stay one family. The favicon link appears only for a non-blank setting. The header is
// rendered with cart_count so it can show the badge. The script is loaded with defer; deferred
// scripts run before DOMContentLoaded fires, so the script's listener for that event still runs.
constexpr std::string_view kLayout = R"liquid(<!doctype html>
<html lang="{{ shop.locale | default: 'en' }}">
  <head>
    <meta charset="utf-8">
    <meta name="viewport" content="width=device-width, initial-scale=1">
    <title>{{ page_title }} — {{ shop.name }}</title>
    {%- if settings.favicon != blank %}
      <link rel="icon" href="{{ settings.favicon }}">
    {%- endif %}
    <link rel="stylesheet" href="{{ 'theme.css' | asset_url }}">
    <style>
      :root {
        --color-primary: {{ settings.colors.primary | default: '#2563eb' }};
        --color-secondary: {{ settings.colors.secondary | default: '#1e293b' }};
        --color-bg: {{ settings.colors.background | default: '#ffffff' }};
        --color-text: {{ settings.colors.text | default: '#1e293b' }};
        --color-border: {{ settings.colors.border | default: '#e2e8f0' }};
        --color-sale: {{ settings.colors.sale_badge | default: '#dc2626' }};
        --font-heading: "{{ settings.typography.heading_font | default: 'Inter' }}", system-ui, sans-serif;
        --font-body: "{{ settings.typography.body_font | default: 'Inter' }}", system-ui, sans-serif;
        --container: {{ settings.layout.container_width | default: '1200px' }};
        --radius: {{ settings.buttons.border_radius | default: 8 }}px;
        --card-radius: {{ settings.cards.border_radius | default: 12 }}px;
      }
    </style>
  </head>
  <body>
    <a class="skip-link" href="#main-content">Skip to content</a>
    {% render 'sections/header', shop: shop, settings: settings, cart_count: cart_count %}
    <main id="main-content" role="main">
      {{ content_for_layout }}
    </main>
    {% render 'sections/footer', shop: shop, settings: settings %}
    <script src="{{ 'theme.js' | asset_url }}" defer></script>
  </body>
</html>
)liquid";

// One renderer serves every storefront page: the page's section list decides
// what appears, so merchants rearrange pages by editing the JSON layouts only.
constexpr std::string_view kSectionRenderer = R"liquid({%- comment -%}
  Renders the page's sections in order. Each section is wrapped in an element
  that carries its id and type, its optional spacing and its optional CSS.
{%- endcomment -%}
{%- for section in sections -%}
  {%- assign padding_top = section.settings.padding_top -%}
  {%- assign padding_bottom = section.settings.padding_bottom -%}
  <div id="section-{{ section.id }}" class="section-wrapper section-wrapper--{{ section.type }}" data-section-id="{{ section.id }}" data-section-type="{{ section.type }}"
    {%- if padding_top or padding_bottom %} style="
      {%- if padding_top %}padding-top: {{ padding_top }}px;{% endif -%}
      {%- if padding_bottom %} padding-bottom: {{ padding_bottom }}px;{% endif -%}
    "{% endif %}>
    {%- if section.settings.custom_css != blank %}
      <style>
        #section-{{ section.id }} { {{ section.settings.custom_css }} }
      </style>
    {%- endif %}
    {%- case section.type -%}
      {%- when 'hero' -%}
        {% render 'sections/hero', section: section %}
      {%- when 'featured_products', 'featured-products' -%}
        {% render 'sections/featured-products', section: section, products: products %}
      {%- when 'rich-text' -%}
        {% render 'sections/rich-text', section: section %}
      {%- when 'newsletter' -%}
        {% render 'sections/newsletter', section: section %}
      {%- when 'image-with-text' -%}
        {% render 'sections/image-with-text', section: section %}
      {%- when 'product-main', 'product_main' -%}
        {% render 'sections/product-main', section: section, product: product %}
      {%- when 'product-grid', 'product_grid' -%}
        {% render 'sections/product-grid', section: section, products: products %}
      {%- when 'collection-banner', 'collection_banner' -%}
        {% render 'sections/collection-banner', section: section, collection: collection, page_title: page_title %}
      {%- when 'cart' -%}
        {% render 'sections/cart', section: section, cart_items: cart_items, cart_total: cart_total, cart_count: cart_count %}
      {%- when 'search-results' -%}
        {% render 'sections/search-results', section: section, search_results: search_results, search_query: search_query %}
      {%- when '404' -%}
        {% render 'sections/404', section: section %}
    {%- endcase -%}
  </div>
{%- endfor -%}
)liquid";

// Renders a heading and then one empty placeholder div per section, carrying the section's id and
// type. With the empty checkout layout, the loop emits nothing.
constexpr std::string_view kCheckout = R"liquid(<div class="container checkout">
  <h1 class="checkout__title">Checkout</h1>
  {%- for section in sections %}
    <div class="checkout__section" data-section-id="{{ section.id }}" data-section-type="{{ section.type }}"></div>
  {%- endfor %}
</div>
)liquid";

// Confirmation page with a static check icon. It reads only order.number and has no section loop,
// so sections listed in the order-confirmation layout do not change its output.
constexpr std::string_view kOrderConfirmation = R"liquid(<div class="container container--narrow">
  <div class="confirmation">
    <svg class="confirmation__icon" width="72" height="72" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <circle cx="12" cy="12" r="10"></circle>
      <path d="M7.5 12.5l3 3 6-6"></path>
    </svg>
    <h1 class="confirmation__title">Thank you for your order!</h1>
    <p class="text-muted">Order #{{ order.number }}</p>
  </div>
</div>
)liquid";

// Hero section. The alignment value feeds both the hero--center/hero--right class and the inline
// text-align. The overlay is divided by 100.0 rather than 100 so the result stays fractional: 40
// gives 0.4 instead of an integer 0. Image and overlay render only when an image is set; otherwise
// the stylesheet's gradient shows. The height setting (500 by default) becomes the inline
// min-height.
constexpr std::string_view kHero = R"liquid({%- assign alignment = section.settings.text_alignment | default: 'center' -%}
{%- assign overlay = section.settings.overlay_opacity | default: 40 -%}
<section class="hero hero--{{ alignment }}" style="min-height: {{ section.settings.height | default: 500 }}px;">
  {%- if section.settings.image != blank %}
    <img class="hero__image" src="{{ section.settings.image }}" alt="" loading="eager">
    <div class="hero__overlay" style="opacity: {{ overlay | divided_by: 100.0 }};"></div>
  {%- endif %}
  <div class="container hero__content" style="text-align: {{ alignment }};">
    <h1 class="hero__heading">{{ section.settings.heading | default: 'Welcome' }}</h1>
    {%- if section.settings.subheading != blank %}
      <p class="hero__subheading">{{ section.settings.subheading }}</p>
    {%- endif %}
    {%- if section.settings.button_text != blank %}
      <a class="button button--large" href="{{ section.settings.button_link | default: '#' }}">{{ section.settings.button_text }}</a>
    {%- endif %}
  </div>
</section>
)liquid";

// columns picks the grid class and limit caps the loop, with defaults of 4 and 8. The stylesheet
// defines product-grid--2, --3 and --4 only. Any other value, such as 5, leaves the grid without a
// column template, so the cards stack in one column. show_vendor is passed to each card as a
// render parameter.
constexpr std::string_view kFeaturedProducts = R"liquid({%- assign columns = section.settings.columns | default: 4 -%}
{%- assign limit = section.settings.limit | default: 8 -%}
<section class="section featured-products">
  <div class="container">
    {%- if section.settings.heading != blank %}
      <h2 class="section__heading">{{ section.settings.heading }}</h2>
    {%- endif %}
    <div class="product-grid product-grid--{{ columns }}">
      {%- for product in products limit: limit %}
        {% render 'snippets/product-card', product: product, show_vendor: section.settings.show_vendor %}
      {%- endfor %}
    </div>
  </div>
</section>
)liquid";

// A truthy narrow setting adds container--narrow (720px wide). Content goes inside .rte, which
// spaces consecutive children 1em apart and colours links with the primary colour. Each of
// heading, content and button is left out when blank.
constexpr std::string_view kRichText = R"liquid({%- assign alignment = section.settings.text_alignment | default: 'center' -%}
<section class="section rich-text">
  <div class="container{% if section.settings.narrow %} container--narrow{% endif %}" style="text-align: {{ alignment }};">
    {%- if section.settings.heading != blank %}
      <h2 class="section__heading">{{ section.settings.heading }}</h2>
    {%- endif %}
    {%- if section.settings.content != blank %}
      <div class="rte">{{ section.settings.content }}</div>
    {%- endif %}
    {%- if section.settings.button_text != blank %}
      <a class="button" href="{{ section.settings.button_link | default: '#' }}">{{ section.settings.button_text }}</a>
    {%- endif %}
  </div>
</section>
)liquid";

// onsubmit="return false;" keeps the form from submitting anywhere. Adding section.id to the input
// id gives two newsletter sections on one page distinct ids, so each visually hidden label still
// points at its own input.
constexpr std::string_view kNewsletter = R"liquid(<section class="section newsletter">
  <div class="container container--narrow newsletter__inner">
    {%- if section.settings.heading != blank %}
      <h2 class="newsletter__heading">{{ section.settings.heading }}</h2>
    {%- endif %}
    {%- if section.settings.subheading != blank %}
      <p class="newsletter__subheading">{{ section.settings.subheading }}</p>
    {%- endif %}
    <form class="newsletter__form" onsubmit="return false;">
      <label class="visually-hidden" for="newsletter-email-{{ section.id }}">Email address</label>
      <input id="newsletter-email-{{ section.id }}" class="newsletter__input" type="email" name="email" placeholder="Email address" autocomplete="email" required>
      <button class="button" type="submit">Subscribe</button>
    </form>
  </div>
</section>
)liquid";

// The for…else prints the "No image" block when product.images is empty. Only the first image
// loads eagerly; the rest get loading="lazy". The compare price and Sale badge appear only when
// compare_at_price exceeds price, for example 30 against 25, and not when the two are equal. The
// button's data-product-id is what the theme script posts to /cart/add.
constexpr std::string_view kProductMain = R"liquid(<section class="section product">
  <div class="container product__layout">
    <div class="product__media">
      {%- for image in product.images %}
        <img class="product__image" src="{{ image | img_url: '800x800' }}" alt="{{ product.title | escape }}" width="800" height="800"{% unless forloop.first %} loading="lazy"{% endunless %}>
      {%- else %}
        <div class="product__image product__image--empty">No image</div>
      {%- endfor %}
    </div>
    <div class="product__info">
      {%- if section.settings.show_vendor and product.vendor != blank %}
        <p class="product__vendor">{{ product.vendor }}</p>
      {%- endif %}
      <h1 class="product__title">{{ product.title }}</h1>
      <div class="product__price">
        <span class="price">{{ product.price | money }}</span>
        {%- if product.compare_at_price > product.price %}
          <s class="price price--compare">{{ product.compare_at_price | money }}</s>
          <span class="badge badge--sale">Sale</span>
        {%- endif %}
      </div>
      {%- if product.description != blank %}
        <div class="product__description rte">{{ product.description }}</div>
      {%- endif %}
      <button class="button button--full add-to-cart" type="button" data-product-id="{{ product.id }}">Add to cart</button>
    </div>
  </div>
</section>
)liquid";

// Renders every product it is given, with no limit. The count line shows only with show_sort and
// picks the singular only for exactly one product. An empty list prints the empty state instead of
// an empty grid.
constexpr std::string_view kProductGrid = R"liquid({%- assign columns = section.settings.columns | default: 4 -%}
<section class="section collection">
  <div class="container">
    {%- if section.settings.show_sort %}
      <p class="collection__count text-muted">{{ products.size }} {% if products.size == 1 %}product{% else %}products{% endif %}</p>
    {%- endif %}
    {%- if products.size > 0 %}
      <div class="product-grid product-grid--{{ columns }}">
        {%- for product in products %}
          {% render 'snippets/product-card', product: product, show_vendor: section.settings.show_vendor %}
        {%- endfor %}
      </div>
    {%- else %}
      <p class="empty-state">No products found.</p>
    {%- endif %}
  </div>
</section>
)liquid";

// The heading falls back to page_title when collection.title is empty. The description block is
// left out when blank.
constexpr std::string_view kCollectionBanner = R"liquid(<section class="banner">
  <div class="container">
    <h1 class="banner__title">{{ collection.title | default: page_title }}</h1>
    {%- if collection.description != blank %}
      <div class="banner__description rte">{{ collection.description }}</div>
    {%- endif %}
  </div>
</section>
)liquid";

// The filled view depends on cart_count > 0, not on the size of cart_items. Each row shows the
// unit price times the quantity, and the total comes from cart_total rather than from adding up
// the rows. Items without an image get an empty grey box of the same size.
constexpr std::string_view kCart = R"liquid(<section class="section cart">
  <div class="container">
    <h1 class="section__heading">Your cart</h1>
    {%- if cart_count > 0 %}
      <ul class="cart__items">
        {%- for item in cart_items %}
          <li class="cart-item">
            {%- if item.image != blank %}
              <img class="cart-item__image" src="{{ item.image | img_url: '120x120' }}" alt="{{ item.title | escape }}" width="120" height="120" loading="lazy">
            {%- else %}
              <div class="cart-item__image cart-item__image--empty"></div>
            {%- endif %}
            <div class="cart-item__details">
              <p class="cart-item__title">{{ item.title }}</p>
              {%- if section.settings.show_vendor and item.vendor != blank %}
                <p class="cart-item__vendor text-muted">{{ item.vendor }}</p>
              {%- endif %}
            </div>
            <p class="cart-item__price">{{ item.price | money }} × {{ item.quantity }}</p>
          </li>
        {%- endfor %}
      </ul>
      <div class="cart__footer">
        <p class="cart__total"><span>Total</span> <strong>{{ cart_total | money }}</strong></p>
        <a class="button button--large" href="/checkout">Checkout</a>
      </div>
    {%- else %}
      <div class="empty-state">
        <p>Your cart is empty</p>
        <a class="button" href="/">Continue shopping</a>
      </div>
    {%- endif %}
  </div>
</section>
)liquid";

// The form submits q to /search with GET, and the query is escaped both in the input value and in
// the no-results message. With a blank query only the form shows. With a query and no results the
// empty state appears in place of the grid.
constexpr std::string_view kSearchResults = R"liquid({%- assign columns = section.settings.columns | default: 4 -%}
<section class="section search">
  <div class="container">
    <h1 class="section__heading">Search</h1>
    <form class="search__form" action="/search" method="get" role="search">
      <label class="visually-hidden" for="search-query">Search</label>
      <input id="search-query" class="search__input" type="search" name="q" value="{{ search_query | escape }}" placeholder="Search products">
      <button class="button" type="submit">Search</button>
    </form>
    {%- if search_query != blank %}
      {%- if search_results.size > 0 %}
        <div class="product-grid product-grid--{{ columns }}">
          {%- for product in search_results %}
            {% render 'snippets/product-card', product: product, show_vendor: section.settings.show_vendor %}
          {%- endfor %}
        </div>
      {%- else %}
        <p class="empty-state">No results for “{{ search_query | escape }}”</p>
      {%- endif %}
    {%- endif %}
  </div>
</section>
)liquid";

// Every setting has a default, so the section still renders a heading, text and a button to "/"
// when its settings are empty.
constexpr std::string_view kNotFound = R"liquid(<section class="section not-found">
  <div class="container container--narrow" style="text-align: center;">
    <h1 class="not-found__heading">{{ section.settings.heading | default: 'Page not found' }}</h1>
    <p class="not-found__text text-muted">{{ section.settings.content | default: "The page you're looking for doesn't exist." }}</p>
    <a class="button" href="{{ section.settings.button_link | default: '/' }}">{{ section.settings.button_text | default: 'Continue shopping' }}</a>
  </div>
</section>
)liquid";

// A section type that the renderer's 'image-with-text' branch handles, though none of the layouts
// here use it. Without an image it shows a fixed grey "Image" placeholder. The alt text is the
// escaped heading.
constexpr std::string_view kImageWithText = R"liquid(<section class="section image-with-text">
  <div class="container image-with-text__layout">
    <div class="image-with-text__media">
      {%- if section.settings.image != blank %}
        <img class="image-with-text__image" src="{{ section.settings.image }}" alt="{{ section.settings.heading | escape }}" loading="lazy">
      {%- else %}
        <div class="image-with-text__placeholder">Image</div>
      {%- endif %}
    </div>
    <div class="image-with-text__content">
      {%- if section.settings.heading != blank %}
        <h2 class="section__heading">{{ section.settings.heading }}</h2>
      {%- endif %}
      {%- if section.settings.content != blank %}
        <div class="rte">{{ section.settings.content }}</div>
      {%- endif %}
      {%- if section.settings.button_text != blank %}
        <a class="button" href="{{ section.settings.button_link | default: '#' }}">{{ section.settings.button_text }}</a>
      {%- endif %}
    </div>
  </div>
</section>
)liquid";

// The logo image replaces the shop name only when settings.logo is not blank, and its width
// defaults to 140px. The .cart-count badge renders only when cart_count is above zero. On a page
// rendered with an empty cart, the script's bumpCartCount finds no badge and leaves the header
// unchanged.
constexpr std::string_view kHeader = R"liquid(<header class="site-header">
  <div class="container site-header__inner">
    <a class="site-header__logo" href="/">
      {%- if settings.logo != blank %}
        <img src="{{ settings.logo }}" alt="{{ shop.name | escape }}" style="width: {{ settings.logo_width | default: 140 }}px;">
      {%- else %}
        <span class="site-header__name">{{ shop.name }}</span>
      {%- endif %}
    </a>
    <nav class="site-nav" aria-label="Main">
      <a class="site-nav__link" href="/">Home</a>
      <a class="site-nav__link" href="/collections">Shop</a>
    </nav>
    <a class="site-header__cart" href="/cart" aria-label="Cart">
      <svg width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
        <path d="M6 2L3 6v14a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2V6l-3-4z"></path>
        <path d="M3 6h18"></path>
        <path d="M16 10a4 4 0 0 1-8 0"></path>
      </svg>
      {%- if cart_count > 0 %}
        <span class="cart-count">{{ cart_count }}</span>
      {%- endif %}
    </a>
  </div>
</header>
)liquid";

// Each social link renders only when its setting is not blank, and opens in a new tab with
// rel="noopener". The year comes from 'now' | date: '%Y', so it is worked out at render time.
constexpr std::string_view kFooter = R"liquid(<footer class="site-footer">
  <div class="container site-footer__grid">
    <div class="site-footer__column">
      <p class="site-footer__name">{{ shop.name }}</p>
      <p class="site-footer__tagline">Quality products, exceptional service.</p>
    </div>
    <div class="site-footer__column">
      <h3 class="site-footer__heading">Quick links</h3>
      <ul class="site-footer__links">
        <li><a href="/">Home</a></li>
        <li><a href="/collections">Shop</a></li>
        <li><a href="/cart">Cart</a></li>
      </ul>
    </div>
    <div class="site-footer__column">
      <h3 class="site-footer__heading">Connect</h3>
      <ul class="site-footer__links">
        {%- if settings.social.facebook != blank %}
          <li><a href="{{ settings.social.facebook }}" target="_blank" rel="noopener">Facebook</a></li>
        {%- endif %}
        {%- if settings.social.instagram != blank %}
          <li><a href="{{ settings.social.instagram }}" target="_blank" rel="noopener">Instagram</a></li>
        {%- endif %}
        {%- if settings.social.twitter != blank %}
          <li><a href="{{ settings.social.twitter }}" target="_blank" rel="noopener">Twitter</a></li>
        {%- endif %}
      </ul>
    </div>
  </div>
  <div class="container site-footer__bottom">
    <p>© {{ 'now' | date: '%Y' }} {{ shop.name }}. All rights reserved.</p>
  </div>
</footer>
)liquid";

// Card linking to /products/ plus the product's handle. Without a featured image it draws an
// inline placeholder icon. The Sale badge and the struck compare price share one test,
// compare_at_price > price, so they always appear together. show_vendor arrives as a render
// parameter from the calling section.
constexpr std::string_view kProductCard = R"liquid(<a class="product-card" href="/products/{{ product.handle }}">
  <div class="product-card__media">
    {%- if product.featured_image != blank %}
      <img class="product-card__image" src="{{ product.featured_image | img_url: '400x400' }}" alt="{{ product.title | escape }}" width="400" height="400" loading="lazy">
    {%- else %}
      <div class="product-card__placeholder">
        <svg width="48" height="48" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
          <rect x="3" y="3" width="18" height="18" rx="2"></rect>
          <circle cx="8.5" cy="8.5" r="1.5"></circle>
          <path d="M21 15l-5-5L5 21"></path>
        </svg>
      </div>
    {%- endif %}
    {%- if product.compare_at_price > product.price %}
      <span class="badge badge--sale product-card__badge">Sale</span>
    {%- endif %}
  </div>
  <div class="product-card__info">
    {%- if show_vendor and product.vendor != blank %}
      <p class="product-card__vendor">{{ product.vendor }}</p>
    {%- endif %}
    <h3 class="product-card__title">{{ product.title }}</h3>
    <p class="product-card__price">
      <span class="price">{{ product.price | money }}</span>
      {%- if product.compare_at_price > product.price %}
        <s class="price price--compare">{{ product.compare_at_price | money }}</s>
      {%- endif %}
    </p>
  </div>
</a>
)liquid";

// Renders nothing for a single page. Each part is a link, the '…' gap, or otherwise the current
// page marked aria-current. Previous and Next appear only when paginate supplies them.
constexpr std::string_view kPagination = R"liquid({%- if paginate.pages > 1 %}
  <nav class="pagination" aria-label="Pagination">
    {%- if paginate.previous %}
      <a class="pagination__link" href="{{ paginate.previous.url }}">Previous</a>
    {%- endif %}
    {%- for part in paginate.parts %}
      {%- if part.is_link %}
        <a class="pagination__link" href="{{ part.url }}">{{ part.title }}</a>
      {%- elsif part.title == '…' %}
        <span class="pagination__gap">…</span>
      {%- else %}
        <span class="pagination__link pagination__link--active" aria-current="page">{{ part.title }}</span>
      {%- endif %}
    {%- endfor %}
    {%- if paginate.next %}
      <a class="pagination__link" href="{{ paginate.next.url }}">Next</a>
    {%- endif %}
  </nav>
{%- endif %}
)liquid";

// Path and content pairs (24 entries). Six page templates share kSectionRenderer, so their
// sections come from their JSON layouts. The render tags in this file name their targets as these
// paths without the .liquid ending (for example 'sections/hero'), so a path renamed here must be
// renamed in those tags too.
constexpr std::array kMarkupFiles{
    FixedFile{"layout/theme.liquid", kLayout},
    FixedFile{"templates/index.liquid", kSectionRenderer},
    FixedFile{"templates/product.liquid", kSectionRenderer},
    FixedFile{"templates/collection.liquid", kSectionRenderer},
    FixedFile{"templates/cart.liquid", kSectionRenderer},
    FixedFile{"templates/search.liquid", kSectionRenderer},
    FixedFile{"templates/404.liquid", kSectionRenderer},
    FixedFile{"templates/checkout.liquid", kCheckout},
    FixedFile{"templates/order-confirmation.liquid", kOrderConfirmation},
    FixedFile{"sections/hero.liquid", kHero},
    FixedFile{"sections/featured-products.liquid", kFeaturedProducts},
    FixedFile{"sections/rich-text.liquid", kRichText},
    FixedFile{"sections/newsletter.liquid", kNewsletter},
    FixedFile{"sections/product-main.liquid", kProductMain},
    FixedFile{"sections/product-grid.liquid", kProductGrid},
    FixedFile{"sections/collection-banner.liquid", kCollectionBanner},
    FixedFile{"sections/cart.liquid", kCart},
    FixedFile{"sections/search-results.liquid", kSearchResults},
    FixedFile{"sections/404.liquid", kNotFound},
    FixedFile{"sections/image-with-text.liquid", kImageWithText},
    FixedFile{"sections/header.liquid", kHeader},
    FixedFile{"sections/footer.liquid", kFooter},
    FixedFile{"snippets/product-card.liquid", kProductCard},
    FixedFile{"snippets/pagination.liquid", kPagination},
};

}  // namespace

// A span over the static markup array; it stays valid for the whole run.
std::span<const FixedFile> markupFiles() { return kMarkupFiles; }

}  // namespace quorva::starter::detail
