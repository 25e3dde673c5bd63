// What a person reads on a page of the web interface, and what must never be there: a second language, an
// internal class name, a placeholder, escaped mark-up, or a form whose edits Enter would throw away.
//
// readDocument runs in the browser (frame.evaluate) and collects the document's text, choices, captions,
// hints and forms; readingFaults judges it in node and answers [what, detail] pairs. The pages are French
// (the system's language): a text of the store's English column that no French entry holds is a second
// language; so is one of a few English words that no French page uses.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const textsFolder = path.join(here, '../../../assets/texts');

// The store's text lists: "id TAB fr TAB en TAB ...", comments starting with "#".
function storeEntries() {
  const entries = [];
  for (const folder of fs.readdirSync(textsFolder)) {
    const dir = path.join(textsFolder, folder);
    if (!fs.statSync(dir).isDirectory()) continue;
    for (const file of fs.readdirSync(dir)) {
      if (!file.endsWith('.txt')) continue;
      for (const line of fs.readFileSync(path.join(dir, file), 'utf8').split('\n')) {
        if (line === '' || line.startsWith('#')) continue;
        const [, fr = '', en = ''] = line.split('\t');
        entries.push([fr.trim(), en.trim()]);
      }
    }
  }
  return entries;
}

const escapeRegExp = (t) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
// A whole phrase: not inside a word, nor inside a node path (":System.Attribute", "/Net/LAN").
const phraseRegExp = (t) => new RegExp(`(?<![\\p{L}\\p{N}_.:/])${escapeRegExp(t)}(?![\\p{L}\\p{N}_.:/])`, 'u');

// English texts of two words or more that no French text holds (single words are too often names of nodes,
// protocols or properties), and a few English words no French page shows. A phrase's pattern is made when a
// page first holds the phrase as plain text: making the patterns of all the store's phrases costs a crawl
// part more than reading its pages.
const englishPhrases = (() => {
  const entries = storeEntries();
  const french = new Set(entries.map(([fr]) => fr.toLowerCase()));
  const phrases = new Set();
  for (const [fr, en] of entries) {
    if (en === '' || en === fr || french.has(en.toLowerCase())) continue;
    const words = en.match(/\p{L}{2,}/gu) || [];
    if (words.length >= 2 && !en.includes('|')) phrases.add(en);
  }
  return [...phrases];
})();
const phrasePatterns = new Map();
function holdsPhrase(text, phrase) {
  if (!text.includes(phrase)) return false;
  if (!phrasePatterns.has(phrase)) phrasePatterns.set(phrase, phraseRegExp(phrase));
  return phrasePatterns.get(phrase).test(text);
}
const englishWords = /(?<![\p{L}\p{N}_.:/])(Add|Delete|Rename|Models|Folder|Resources|Resource|Statistics|Histories|Directory|Children|Child|Enabled|Disabled|Parameters|Refresh|Cancel|Print|Close|Unknown|Send|Sending|Sent|User|Password|Settings|Yes|the|of|and|with|without|list)(?![\p{L}\p{N}_.:/])/u;

const classNamePattern = /\bT(?:Nod|HTML|HMLGrid|Messagerie|Socket|Cv|Obj|Ress)[A-Z][A-Za-z0-9_]*/;
const placeholderPattern = /#{4,}|#####|\bR?xxx\b/;
const markupPattern = /<\/?(?:span|i|b|u|br|div|td|tr|th|table|a|img|font|p|nobr|input|select)\b[^>]*>|&(?:lt|gt|amp|quot|nbsp|#\d+);/i;

// In the browser: the document's visible text, choice texts, button captions and field values, hints, and
// for each form whether the person may edit it and which button Enter presses.
export function readDocument() {
  const body = document.body;
  const text = body ? body.innerText : '';
  const options = [...document.querySelectorAll('option')].map((o) => o.textContent);
  const captions = [...document.querySelectorAll('input[type=submit],input[type=button],button')].map(
    (b) => b.value || b.textContent,
  );
  const values = [...document.querySelectorAll('input[type=text],input:not([type]),textarea')].map((i) => i.value);
  const hints = [...document.querySelectorAll('[title],[placeholder]')].map(
    (e) => `${e.getAttribute('title') || ''} ${e.getAttribute('placeholder') || ''}`,
  );
  const forms = [...document.forms].map((f) => {
    const named = [...f.elements].filter((e) => e.name && !e.disabled && !e.readOnly);
    const editable = named.filter((e) => {
      if (/^(GS_|GP_|Prevent|WLVID|WSCD)/.test(e.name)) return false;  // search, pager and page state
      if (e.tagName === 'TEXTAREA') return true;
      if (e.tagName === 'SELECT') return !/submit\(/.test(e.getAttribute('onchange') || '');
      return e.tagName === 'INPUT' && /^(text|password|number|checkbox|radio|email|url|tel|date|time|)$/.test(e.type);
    });
    // (A form's elements leave picture buttons out: the form's own descendants in document order.)
    const buttons = [...f.querySelectorAll('input[type=submit],input[type=image],button')].filter(
      (e) => !e.disabled && (e.tagName !== 'BUTTON' || (e.getAttribute('type') || 'submit') === 'submit'),
    );
    return {
      editable: editable.map((e) => e.name).slice(0, 3),
      defaultButton: buttons.length ? buttons[0].name || buttons[0].value || '(unnamed)' : '',
      upload: f.querySelector('input[type=file]') !== null,
      login: f.querySelector('input[name="C_00010001"]') !== null && f.querySelector('input[type=password]') !== null,
    };
  });
  return { text, options, captions, values, hints, forms, plain: document.contentType !== 'text/html' };
}

// In node: the faults of what readDocument collected. A text file (a download) is not read; on a page of
// data (communication traces and circuit lines as the protocols write them) the words, class names and
// mark-up are data: only placeholders count there.
export function readingFaults(read, data) {
  const faults = [];
  if (read.plain) return faults;
  const seen = [read.text, ...read.options, ...read.captions].join('\n');
  const everything = [seen, ...read.values, ...read.hints].join('\n');
  const first = (pattern, where) => {
    const m = pattern.exec(where);
    return m ? m[0] : null;
  };
  const shown = (what) => {
    const at = seen.indexOf(what);
    return at < 0 ? what : seen.slice(Math.max(0, at - 40), at + what.length + 40).replace(/\s+/g, ' ');
  };
  let m;
  if (!data && (m = first(classNamePattern, everything))) faults.push(['class-name', `"${m}"`]);
  // The account and customer codes of a unit or store without a number are "ZAC" or "ZCI" and twelve "#".
  const codes = /\bZ(?:AC|CI)#{12}(?!#)/g;
  if ((m = first(placeholderPattern, everything.replace(codes, '')))) faults.push(['placeholder', `"${m}"`]);
  if (!data && (m = first(markupPattern, seen))) faults.push(['escaped-markup', `"${shown(m)}"`]);
  // The phrase as plain text first: a page holds few of the store's phrases, and a search for a string costs
  // a small part of a regular expression's.
  for (const phrase of data ? [] : englishPhrases) {
    if (holdsPhrase(everything, phrase)) {
      faults.push(['two-languages', `"${shown(phrase)}"`]);
      break;
    }
  }
  if (!data && (m = first(englishWords, seen))) faults.push(['two-languages', `"${shown(m)}"`]);
  for (const f of read.forms) {
    if (f.editable.length === 0 || f.upload || f.login) continue;
    if (f.defaultButton !== 'BP_12')
      faults.push(['no-validate', `(fields ${f.editable.join(',')}; Enter presses "${f.defaultButton}")`]);
  }
  return faults;
}
