// Data files of the built-in starter theme: the section layouts of each page,
// the settings schema and its values, the English texts, the ignore file and
// the project environment template.

#include <array>

#include "starter/scaffold.h"
#include "starter/scaffold_texts.h"

namespace quorva::starter::detail {
namespace {

// Ignore patterns for the project, one per line; the raw string ends with a newline after the last
// pattern, so a pattern appended here needs its own line.
constexpr std::string_view kIgnore = R"(node_modules/
.git/
.DS_Store
*.map
.vscode/
.idea/
)";

// Home page layout: 'sections' maps each section id to a type and settings, and 'order' lists the
// ids in render order. Each type must match a when-branch of the section renderer. overlay_opacity
// 40 becomes opacity 0.4 in sections/hero.liquid, but the overlay is drawn only once an image
// setting exists, and this layout sets none.
constexpr std::string_view kIndexLayout = R"json({
  "sections": {
    "hero_banner": {
      "type": "hero",
      "settings": {
        "heading": "Welcome to our store",
        "subheading": "Discover products you'll love",
        "button_text": "Shop now",
        "button_link": "/collections",
        "height": 500,
        "text_alignment": "center",
        "overlay_opacity": 40
      },
      "blocks": {},
      "block_order": []
    },
    "featured_collection": {
      "type": "featured_products",
      "settings": {
        "heading": "Featured Products",
        "columns": 4,
        "limit": 8,
        "show_vendor": false
      },
      "blocks": {},
      "block_order": []
    },
    "about_section": {
      "type": "rich-text",
      "settings": {
        "heading": "About our store",
        "content": "<p>Use this space to tell customers who you are: the story behind your brand, what you make and why you make it. A few honest sentences build more trust than any slogan.</p>",
        "text_alignment": "center",
        "narrow": true
      },
      "blocks": {},
      "block_order": []
    },
    "newsletter": {
      "type": "newsletter",
      "settings": {
        "heading": "Subscribe to our emails",
        "subheading": "Be the first to know about new collections and exclusive offers."
      },
      "blocks": {},
      "block_order": []
    }
  },
  "order": [
    "hero_banner",
    "featured_collection",
    "about_section",
    "newsletter"
  ]
}
)json";

// The recommendations entry reuses the featured_products type, so at most 4 of the page's products
// render in the four-column grid. With show_vendor true, the main product shows its vendor only
// when product.vendor is not blank.
constexpr std::string_view kProductLayout = R"json({
  "sections": {
    "main_product": {
      "type": "product-main",
      "settings": {
        "show_vendor": true,
        "show_share": true
      }
    },
    "recommendations": {
      "type": "featured_products",
      "settings": {
        "heading": "You may also like",
        "columns": 4,
        "limit": 4
      }
    }
  },
  "order": [
    "main_product",
    "recommendations"
  ]
}
)json";

// The banner has no settings because sections/collection-banner.liquid takes the collection's
// title (or page_title) and description. show_sort true turns on the count line in
// sections/product-grid.liquid: 1 product prints "1 product", 12 print "12 products".
constexpr std::string_view kCollectionLayout = R"json({
  "sections": {
    "banner": {
      "type": "collection-banner",
      "settings": {}
    },
    "product_grid": {
      "type": "product-grid",
      "settings": {
        "columns": 4,
        "per_page": 12,
        "show_vendor": false,
        "show_sort": true
      }
    }
  },
  "order": [
    "banner",
    "product_grid"
  ]
}
)json";

// A single cart section; show_vendor false keeps item vendors out of the cart list even when items
// have one.
constexpr std::string_view kCartLayout = R"json({
  "sections": {
    "cart_content": {
      "type": "cart",
      "settings": {
        "show_vendor": false
      }
    }
  },
  "order": [
    "cart_content"
  ]
}
)json";

// columns 4 selects product-grid--4, which the stylesheet lays out as auto-fill columns of at
// least 240px rather than exactly four.
constexpr std::string_view kSearchLayout = R"json({
  "sections": {
    "search_content": {
      "type": "search-results",
      "settings": {
        "columns": 4,
        "show_vendor": false
      }
    }
  },
  "order": [
    "search_content"
  ]
}
)json";

// Type "404" matches the renderer's '404' branch. Each setting here overrides a default in
// sections/404.liquid; the content text differs from that default sentence.
constexpr std::string_view kNotFoundLayout = R"json({
  "sections": {
    "not_found": {
      "type": "404",
      "settings": {
        "heading": "Page not found",
        "content": "The page you're looking for doesn't exist or has been moved.",
        "button_text": "Continue shopping",
        "button_link": "/"
      }
    }
  },
  "order": [
    "not_found"
  ]
}
)json";

// One constant serves both templates/checkout.json and templates/order-confirmation.json. With no
// sections, templates/checkout.liquid renders only its heading.
constexpr std::string_view kEmptyLayout = R"json({
  "sections": {},
  "order": []
}
)json";

// Settings groups for the editor. Each dotted id such as colors.primary matches a nested key in
// kSettingsData ("colors" then "primary") and settings.colors.primary in layout/theme.liquid. The
// defaults equal both the stored values and the layout's default filters, so change all three
// together. A border radius of 8 within the 0–40 range, step 2, ends up as "--radius: 8px".
constexpr std::string_view kSettingsSchema = R"json([
  {
    "name": "Colors",
    "settings": [
      { "type": "color", "id": "colors.primary", "label": "Primary", "default": "#2563eb" },
      { "type": "color", "id": "colors.secondary", "label": "Secondary", "default": "#1e293b" },
      { "type": "color", "id": "colors.background", "label": "Background", "default": "#ffffff" },
      { "type": "color", "id": "colors.text", "label": "Text", "default": "#1e293b" },
      { "type": "color", "id": "colors.border", "label": "Border", "default": "#e2e8f0" },
      { "type": "color", "id": "colors.sale_badge", "label": "Sale badge", "default": "#dc2626" }
    ]
  },
  {
    "name": "Typography",
    "settings": [
      { "type": "font_picker", "id": "typography.heading_font", "label": "Heading font", "default": "Inter" },
      { "type": "font_picker", "id": "typography.body_font", "label": "Body font", "default": "Inter" }
    ]
  },
  {
    "name": "Layout",
    "settings": [
      {
        "type": "select",
        "id": "layout.container_width",
        "label": "Page width",
        "default": "1200px",
        "options": [
          { "value": "1000px", "label": "Narrow" },
          { "value": "1200px", "label": "Standard" },
          { "value": "1400px", "label": "Wide" }
        ]
      }
    ]
  },
  {
    "name": "Buttons",
    "settings": [
      { "type": "range", "id": "buttons.border_radius", "label": "Border radius", "default": 8, "min": 0, "max": 40, "step": 2, "unit": "px" }
    ]
  },
  {
    "name": "Cards",
    "settings": [
      { "type": "range", "id": "cards.border_radius", "label": "Card radius", "default": 12, "min": 0, "max": 24, "step": 2, "unit": "px" }
    ]
  },
  {
    "name": "Social",
    "settings": [
      { "type": "url", "id": "social.facebook", "label": "Facebook" },
      { "type": "url", "id": "social.instagram", "label": "Instagram" },
      { "type": "url", "id": "social.twitter", "label": "Twitter/X" },
      { "type": "text", "id": "social.whatsapp", "label": "WhatsApp number" }
    ]
  },
  {
    "name": "Branding",
    "settings": [
      { "type": "image_picker", "id": "logo", "label": "Logo" },
      { "type": "range", "id": "logo_width", "label": "Logo width", "default": 140, "min": 60, "max": 300, "step": 10, "unit": "px" },
      { "type": "image_picker", "id": "favicon", "label": "Favicon" }
    ]
  }
]
)json";

// Starting values under "current". The empty logo makes the header print the shop name instead of
// an image. The empty favicon leaves out the icon link. The footer lists only the facebook,
// instagram and twitter links that are not blank, so with these values its Connect list is empty.
constexpr std::string_view kSettingsData = R"json({
  "current": {
    "colors": {
      "primary": "#2563eb",
      "secondary": "#1e293b",
      "background": "#ffffff",
      "text": "#1e293b",
      "border": "#e2e8f0",
      "sale_badge": "#dc2626"
    },
    "typography": {
      "heading_font": "Inter",
      "body_font": "Inter"
    },
    "layout": {
      "container_width": "1200px"
    },
    "buttons": {
      "border_radius": 8
    },
    "cards": {
      "border_radius": 12
    },
    "social": {
      "facebook": "",
      "instagram": "",
      "twitter": "",
      "whatsapp": ""
    },
    "logo": "",
    "logo_width": 140,
    "favicon": ""
  }
}
)json";

// English texts grouped by area. The markup and the script spell the same English out literally
// (for example 'Add to cart'), so editing a text here leaves those strings as they are.
constexpr std::string_view kEnglish = R"json({
  "general": {
    "add_to_cart": "Add to cart",
    "sold_out": "Sold out",
    "sale": "Sale",
    "view_all": "View all",
    "search": "Search",
    "no_results": "No results found"
  },
  "cart": {
    "title": "Your cart",
    "empty": "Your cart is empty",
    "checkout": "Checkout",
    "continue_shopping": "Continue shopping",
    "total": "Total",
    "remove": "Remove"
  },
  "product": {
    "add_to_cart": "Add to cart",
    "description": "Description",
    "quantity": "Quantity",
    "vendor": "Vendor"
  },
  "newsletter": {
    "placeholder": "Email address",
    "submit": "Subscribe"
  }
}
)json";

// Path and content pairs, with the element type and the count of 13 deduced from the initialisers.
// projectTemplate() in scaffold.cpp finds its entry by the exact path "quorva.toml" and yields an
// empty view when no entry has that path. scaffoldFiles() fills a std::map with emplace, so if a
// path appeared twice only its first content would be kept.
constexpr std::array kDataFiles{
    FixedFile{".quorvaignore", kIgnore},
    FixedFile{"quorva.toml", kProjectTemplate},
    FixedFile{"templates/index.json", kIndexLayout},
    FixedFile{"templates/product.json", kProductLayout},
    FixedFile{"templates/collection.json", kCollectionLayout},
    FixedFile{"templates/cart.json", kCartLayout},
    FixedFile{"templates/search.json", kSearchLayout},
    FixedFile{"templates/404.json", kNotFoundLayout},
    FixedFile{"templates/checkout.json", kEmptyLayout},
    FixedFile{"templates/order-confirmation.json", kEmptyLayout},
    FixedFile{"config/settings_schema.json", kSettingsSchema},
    FixedFile{"config/settings_data.json", kSettingsData},
    FixedFile{"locales/en.json", kEnglish},
};

}  // namespace

// A span over the static array; it stays valid for the whole run and covers all 13 entries.
std::span<const FixedFile> dataFiles() { return kDataFiles; }

}  // namespace quorva::starter::detail
