// About this workstation: the address phones on the shop network open (as a
// link and as a QR code to scan), the machine id, version and update state,
// and the vendor's contact details, all from the info document.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, svg } = shell;

  const UPDATE_TEXT = {
    up_to_date: 'Up to date',
    checking: 'Checking for updates…',
    downloading: 'Downloading an update…',
    ready_to_restart: 'An update is ready: restart to install it',
    offline: 'Could not reach the update service',
    package_update: 'A newer version is available: install its package',
  };

  // With no vendor service there is nothing to reach: say that, not "offline".
  function updateText(info, status) {
    const vendor = info.vendorService || {};
    if (vendor.configured === false && (status === 'offline' || status === 'checking' || !status)) {
      return 'Update checks are not available: no Zalefi vendor service is configured for this shop';
    }
    return UPDATE_TEXT[status] || status;
  }

  // The QR code as SVG squares, drawn from the vendored encoder's modules
  // (no markup from the library goes into the page).
  function qrCode(text) {
    const qr = window.qrcode(0, 'M');
    qr.addData(text);
    qr.make();
    const count = qr.getModuleCount();
    const quiet = 4;
    const size = count + quiet * 2;
    let path = '';
    for (let r = 0; r < count; r += 1) {
      for (let c = 0; c < count; c += 1) {
        if (qr.isDark(r, c)) path += `M${c + quiet} ${r + quiet}h1v1h-1z`;
      }
    }
    return svg('svg', {
      class: 'qr', viewBox: `0 0 ${size} ${size}`, role: 'img',
      'aria-label': `QR code for ${text}`, 'shape-rendering': 'crispEdges',
    }, svg('rect', { width: size, height: size, fill: '#fff' }), svg('path', { d: path, fill: '#000' }));
  }

  // Web addresses open in the workstation's browser through the program, so
  // they work inside the desktop window too.
  function outsideLink(href, text) {
    if (!/^https?:\/\//i.test(href)) return el('span', {}, text);
    const a = el('a', { href, target: '_blank', rel: 'noopener' }, text);
    a.addEventListener('click', async (e) => {
      e.preventDefault();
      try { await api('/api/zalefi/open-url', { url: href }); } catch { window.open(href, '_blank', 'noopener'); }
    });
    return a;
  }

  function fact(label, ...value) {
    return el('div', {}, el('dt', {}, label), el('dd', {}, ...value));
  }

  function phoneCard(info) {
    const url = String(info.lanPhoneURL || '');
    return el('article', { class: 'card about-phone' },
      el('h2', {}, 'Open on a phone'),
      el('p', { class: 'hint' }, 'Phones on the shop network can use this address. Scan the code or type the link.'),
      el('div', { class: 'qr-box', id: 'about-qr' }, window.qrcode ? qrCode(url) : el('p', { class: 'hint' }, 'QR code unavailable.')),
      el('p', {}, el('a', { id: 'about-lan-link', href: url, target: '_blank', rel: 'noopener' }, url)));
  }

  function workstationCard(info) {
    const update = info.update || {};
    const status = String(update.status || '');
    const latest = String(update.latestVersion || '');
    return el('article', { class: 'card' },
      el('h2', {}, 'This workstation'),
      el('dl', { class: 'facts' },
        fact('Application', String(info.appName || '')),
        fact('Version', String(info.version || ''), ` (${String(info.platform || '')})`),
        fact('Machine ID', el('code', { id: 'about-machine-id' }, String(info.machineId || ''))),
        fact('Updates', el('span', { id: 'about-update' }, updateText(info, status))),
        latest && latest !== info.version ? fact('Newest version', latest) : null,
        update.installHint ? fact('How to update', String(update.installHint)) : null,
        update.releaseNotes ? fact('Release notes', String(update.releaseNotes)) : null));
  }

  function vendorCard(info) {
    const about = info.about || {};
    return el('article', { class: 'card' },
      el('h2', {}, String(about.company || 'Vendor')),
      el('dl', { class: 'facts' },
        fact('Based in', String(about.headquarters || '')),
        fact('Website', outsideLink(String(about.website || ''), String(about.website || ''))),
        fact('Support', el('a', { href: `mailto:${about.supportEmail || ''}` }, String(about.supportEmail || ''))),
        fact('Phone', String(about.phone || '')),
        fact('WhatsApp', outsideLink(String(about.whatsappUrl || ''), String(about.whatsapp || ''))),
        fact('Product page', outsideLink(String(info.productPageURL || ''), 'Open'))));
  }

  async function load() {
    const error = document.getElementById('about-error');
    try {
      const info = await api('/api/zalefi/info');
      error.hidden = true;
      document.getElementById('about-body').replaceChildren(phoneCard(info), workstationCard(info), vendorCard(info));
    } catch (e) {
      error.textContent = `Could not load the workstation details: ${e.message}`;
      error.hidden = false;
    }
  }

  shell.useStyles('/suite/suite.css');
  shell.registerView('about', load);
})();
