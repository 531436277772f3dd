// Integrations settings: payment, SMS, e-mail and WhatsApp providers with
// their credentials, the default SMS channel and modem port, and the desktop
// notifications switch. Secrets never come back from the program: the screen
// shows their masks, an empty secret box keeps the saved secret, and a
// "remove" tick clears it.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  // Configuration members per provider; secret ones are shown as masks.
  const SECRET = true;
  const CHANNELS = [
    {
      key: 'sms', legend: 'SMS provider', providerKey: 'smsProvider', configKey: 'smsProviderConfig',
      providers: {
        mspace: { label: 'MSpace Bulk SMS', fields: [] },
        africastalking: { label: "Africa's Talking", fields: [['username', 'Username'], ['apiKey', 'API key', SECRET], ['senderId', 'Sender ID (optional)']] },
        twilio: { label: 'Twilio', fields: [['accountSid', 'Account SID'], ['authToken', 'Auth token', SECRET], ['fromNumber', 'From number']] },
        vonage: { label: 'Vonage', fields: [['apiKey', 'API key', SECRET], ['apiSecret', 'API secret', SECRET], ['senderId', 'Sender ID']] },
        clicksend: { label: 'ClickSend', fields: [['username', 'Username'], ['apiKey', 'API key', SECRET]] },
      },
    },
    {
      key: 'email', legend: 'E-mail provider', providerKey: 'emailProvider', configKey: 'emailProviderConfig',
      providers: Object.fromEntries([['resend', 'Resend'], ['sendgrid', 'SendGrid'], ['brevo', 'Brevo'], ['mailgun', 'Mailgun'], ['postmark', 'Postmark']]
        .map(([word, label]) => [word, {
          label,
          fields: [['apiKey', 'API key', SECRET], ['fromEmail', 'From e-mail'], ['fromName', 'From name'],
            ...(word === 'mailgun' ? [['domain', 'Mailgun domain']] : [])],
        }])),
    },
    {
      key: 'wa', legend: 'WhatsApp provider', providerKey: 'waProvider', configKey: 'waProviderConfig',
      providers: {
        direct_wa: { label: 'Open WhatsApp directly', fields: [] },
        meta_cloud: { label: 'Meta WhatsApp Cloud API', fields: [['phoneNumberId', 'Phone number ID'], ['accessToken', 'Access token', SECRET]] },
        twilio_wa: { label: 'Twilio WhatsApp', fields: [['accountSid', 'Account SID'], ['authToken', 'Auth token', SECRET], ['fromNumber', 'From number']] },
        ultramsg: { label: 'UltraMsg', fields: [['instanceUrl', 'Instance link'], ['accessToken', 'Access token', SECRET]] },
      },
    },
  ];

  // Top-level secrets: the view's "configured" flag and mask, and the save's clear flag.
  const TOP_SECRETS = {
    paystackSecretKey: { configured: 'paystackSecretConfigured', mask: 'paystackSecretMask', clear: 'clearPaystackSecret' },
    paypalClientSecret: { configured: 'paypalSecretConfigured', mask: 'paypalSecretMask', clear: 'clearPaypalSecret' },
    mspaceApiKey: { configured: 'mspaceApiKeyConfigured', mask: 'mspaceApiKeyMask', clear: 'clearMspaceApiKey' },
  };

  let view = null;  // the last settings view

  function field(label, control, hint) {
    return el('label', { class: 'field' }, el('span', {}, label), control, hint || null);
  }

  function textInput(name, value, attrs = {}) {
    return el('input', { name, value: value ?? '', autocomplete: 'off', ...attrs });
  }

  function select(name, options, current) {
    const s = el('select', { name }, ...options.map(([value, label]) => el('option', { value }, label)));
    s.value = options.some(([v]) => v === current) ? current : options[0][0];
    return s;
  }

  // A password box that starts empty; the saved secret is only described.
  function secretBox(name, mask, removeName) {
    const configured = Boolean(mask);
    const box = el('input', {
      name, type: 'password', autocomplete: 'new-password', value: '',
      placeholder: configured ? 'Saved — type a new one to replace it' : 'Not set',
      dataset: { mask: mask || '' },
    });
    const state = el('small', { class: 'hint secret-state', dataset: { for: name } },
      configured ? `Saved: ${mask}` : 'Nothing saved');
    const remove = configured
      ? el('label', { class: 'check' }, el('input', { type: 'checkbox', name: removeName }), 'Remove the saved one')
      : null;
    return [box, state, remove];
  }

  function secretField(label, name, mask, removeName) {
    const [box, state, remove] = secretBox(name, mask, removeName);
    return el('div', { class: 'secret-field' }, el('label', { class: 'field' }, el('span', {}, label), box, state), remove);
  }

  function paymentFieldset(v) {
    return el('fieldset', {},
      el('legend', {}, 'Customer payments'),
      el('div', { class: 'row-3' },
        field('Paystack public key', textInput('paystackPublicKey', v.paystackPublicKey)),
        secretField('Paystack secret key', 'paystackSecretKey', v.paystackSecretMask, 'clearPaystackSecret'),
        field('Paystack currency', textInput('paystackCurrency', v.paystackCurrency, { maxlength: 8, autocapitalize: 'characters' }))),
      el('div', { class: 'row-3' },
        field('PayPal client ID', textInput('paypalClientId', v.paypalClientId)),
        secretField('PayPal client secret', 'paypalClientSecret', v.paypalSecretMask, 'clearPaypalSecret'),
        field('PayPal mode', select('paypalMode', [['live', 'Live'], ['sandbox', 'Sandbox']], v.paypalMode))));
  }

  function mspaceFieldset(v) {
    return el('fieldset', {},
      el('legend', {}, 'MSpace Bulk SMS and the GSM modem'),
      el('div', { class: 'row-2' },
        field('Default SMS channel', select('defaultSmsChannel', [['mspace', 'MSpace Bulk SMS'], ['modem', 'GSM modem on this workstation']], v.defaultSmsChannel)),
        field('Modem port', textInput('modemPort', v.modemPort, { placeholder: '/dev/ttyUSB0' }))),
      el('div', { class: 'row-2' },
        field('MSpace username', textInput('mspaceUsername', v.mspaceUsername)),
        secretField('MSpace API key', 'mspaceApiKey', v.mspaceApiKeyMask, 'clearMspaceApiKey')),
      el('div', { class: 'row-3' },
        field('MSpace sender ID', textInput('mspaceSenderId', v.mspaceSenderId)),
        field('MSpace request form', select('mspaceMethod', [['POST_JSON', 'JSON (POST)'], ['POST_XML', 'XML (POST)'], ['GET', 'Link (GET)']], v.mspaceMethod)),
        field('MSpace endpoint', textInput('mspaceEndpoint', v.mspaceEndpoint, { type: 'url' }))));
  }

  function providerFields(channel, provider, config) {
    const choice = channel.providers[provider];
    if (!choice || choice.fields.length === 0) return [el('p', { class: 'hint' }, 'Nothing to set up for this choice.')];
    return choice.fields.map(([member, label, secret]) => {
      const name = `${channel.key}.${member}`;
      const stored = typeof config[member] === 'string' ? config[member] : '';
      return secret ? secretField(label, name, stored, `${name}.remove`) : field(label, textInput(name, stored));
    });
  }

  function channelFieldset(channel, v) {
    const config = v[channel.configKey] && typeof v[channel.configKey] === 'object' ? v[channel.configKey] : {};
    const options = Object.entries(channel.providers).map(([word, p]) => [word, p.label]);
    const chooser = select(channel.providerKey, options, v[channel.providerKey]);
    const box = el('div', { class: 'row-3 provider-fields', dataset: { channel: channel.key } });
    const fill = () => box.replaceChildren(...providerFields(channel, chooser.value, config));
    chooser.addEventListener('change', fill);
    fill();
    return el('fieldset', {}, el('legend', {}, channel.legend), field('Provider', chooser), box);
  }

  function notificationsFieldset(v) {
    return el('fieldset', {},
      el('legend', {}, 'Desktop notifications'),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', name: 'notificationsEnabled', checked: v.notificationsEnabled !== false }),
        'Show suite alerts (backups, restores, updates) on this workstation\'s desktop'));
  }

  function render(v) {
    view = v;
    const form = document.getElementById('integrations-form');
    delete form.dataset.dirty;
    form.replaceChildren(
      el('div', { id: 'integrations-error', class: 'form-error', role: 'alert', hidden: true }),
      paymentFieldset(v),
      mspaceFieldset(v),
      ...CHANNELS.map((c) => channelFieldset(c, v)),
      notificationsFieldset(v),
      el('div', { class: 'form-actions' },
        el('button', { type: 'submit', class: 'btn btn-primary', icon: 'check' }, 'Save integrations'),
        el('span', { class: 'saved', role: 'status', 'aria-live': 'polite' })));
  }

  // The configuration object of the chosen provider. An untouched secret box
  // sends back the mask it was shown, which the program reads as "keep".
  function configBody(form, channel) {
    const provider = form.elements[channel.providerKey].value;
    const config = {};
    for (const [member, , secret] of (channel.providers[provider] || { fields: [] }).fields) {
      const input = form.elements[`${channel.key}.${member}`];
      const typed = input.value.trim();
      if (!secret) { config[member] = typed; continue; }
      const remove = form.elements[`${channel.key}.${member}.remove`];
      config[member] = typed || (remove && remove.checked ? '' : input.dataset.mask);
    }
    return config;
  }

  function saveBody(form) {
    const body = {};
    for (const name of ['paystackPublicKey', 'paystackCurrency', 'paypalClientId', 'paypalMode', 'mspaceEndpoint',
      'mspaceUsername', 'mspaceSenderId', 'mspaceMethod', 'defaultSmsChannel', 'modemPort']) {
      body[name] = form.elements[name].value;
    }
    for (const [name, meta] of Object.entries(TOP_SECRETS)) {
      body[name] = form.elements[name].value;  // empty keeps the saved secret
      const remove = form.elements[meta.clear];
      if (remove && remove.checked) body[meta.clear] = true;
    }
    // A provider without settings (MSpace, WhatsApp opened directly) leaves the
    // stored configuration alone, so switching back does not mean typing it again.
    for (const channel of CHANNELS) {
      const provider = form.elements[channel.providerKey].value;
      body[channel.providerKey] = provider;
      if (channel.providers[provider].fields.length) body[channel.configKey] = configBody(form, channel);
    }
    body.notificationsEnabled = form.elements.notificationsEnabled.checked;
    return body;
  }

  async function load() {
    const error = document.getElementById('integrations-load-error');
    try {
      const info = await api('/api/zalefi/info');
      error.hidden = true;
      render(info.integrations || {});
    } catch (e) {
      error.textContent = `Could not load the integrations: ${e.message}`;
      error.hidden = false;
    }
  }

  async function save(event) {
    event.preventDefault();
    const form = event.currentTarget;
    const button = form.querySelector('button[type=submit]');
    button.disabled = true;
    try {
      const answer = await api('/api/zalefi/integrations', saveBody(form));
      await load();
      const saved = document.querySelector('#integrations-form .saved');
      if (saved) saved.textContent = 'Saved';
      toast(answer.message);
    } catch (e) {
      const box = document.getElementById('integrations-error');
      if (box) { box.textContent = e.message; box.hidden = false; }
      button.disabled = false;
    }
  }

  shell.useStyles('/suite/suite.css');
  document.getElementById('integrations-form').addEventListener('submit', save);
  shell.registerView('integrations', () => { if (!view || !document.getElementById('integrations-form').dataset.dirty) load(); });
  document.getElementById('integrations-form').addEventListener('input', (e) => {
    e.currentTarget.dataset.dirty = '1';
  });
})();
