// Reading colours as the page paints them and their WCAG contrast, for the
// tests that check text stays readable. Not a test file itself (run.sh and
// node --test only pick up *.test.js).
'use strict';

// WCAG contrast ratio of two [r, g, b] colours (0-255).
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// For each [name, selector, background?]: the text and background colours of
// the first match as sRGB bytes, painted on a canvas so that any CSS colour
// form (color(srgb-linear ...) included) reads alike; null when nothing
// matches. A given background stands in for the element's own.
function paintedColours(page, selectors) {
  return page.evaluate((list) => {
    const ctx = Object.assign(document.createElement('canvas'), { width: 1, height: 1 }).getContext('2d');
    const bytes = (css) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = css;
      ctx.fillRect(0, 0, 1, 1);
      return Array.from(ctx.getImageData(0, 0, 1, 1).data.slice(0, 3));
    };
    const out = {};
    for (const [name, selector, background] of list) {
      const node = document.querySelector(selector);
      const style = node && getComputedStyle(node);
      out[name] = node ? { ink: bytes(style.color), fill: bytes(background || style.backgroundColor) } : null;
    }
    return out;
  }, selectors);
}

module.exports = { contrast, paintedColours };
