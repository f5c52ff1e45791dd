// Starter — Quorva Theme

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
