// The subset of Markdown that release notes may use, rendered to HTML. The text is escaped before
// anything else, so no markup of the release reaches the page; only the tags made here do.

export function escapeHtml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

const headingLine = /^(#{1,6})\s+(.*)$/;
const bulletLine = /^[-*] (.*)$/;
const numberedLine = /^\d+\. (.*)$/;
const tableLine = /^\|.*\|$/;
const tableSeparator = /^\|[\s:|-]*-[\s:|-]*\|$/;

// Code spans and links are set aside first, so that emphasis never reaches into them.
function inline(text) {
  const kept = [];
  const keep = (html) => `\u0000${kept.push(html) - 1}\u0000`;
  let out = text
    .replace(/`([^`]+)`/g, (_, code) => keep(`<code>${code}</code>`))
    .replace(/\[([^\]]+)\]\((https?:\/\/[^\s)]+)\)/gi, (_, label, href) =>
      keep(`<a href="${href}" target="_blank" rel="noopener noreferrer">${label}</a>`),
    )
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/\*(.+?)\*/g, '<em>$1</em>');
  // A link label may hold a code span: restore until nothing is left to restore.
  while (/\u0000\d+\u0000/.test(out)) {
    out = out.replace(/\u0000(\d+)\u0000/g, (_, i) => kept[Number(i)]);
  }
  return out;
}

function cells(line) {
  return line
    .slice(1, -1)
    .split('|')
    .map((cell) => inline(cell.trim()));
}

function table(lines) {
  const head = cells(lines[0])
    .map((c) => `<th>${c}</th>`)
    .join('');
  const body = lines
    .slice(2)
    .map((line) => `<tr>${cells(line).map((c) => `<td>${c}</td>`).join('')}</tr>`)
    .join('');
  return `<table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`;
}

export function renderMarkdown(source) {
  // NUL marks the pieces set aside while a line is rendered, so the text itself may hold none.
  const lines = escapeHtml(String(source || '').replace(/\u0000/g, '')).split(/\r?\n/);
  const out = [];
  let paragraph = [];
  const endParagraph = () => {
    if (paragraph.length) out.push(`<p>${inline(paragraph.join(' '))}</p>`);
    paragraph = [];
  };

  for (let i = 0; i < lines.length; ) {
    const line = lines[i];
    const trimmed = line.trim();
    if (trimmed.startsWith('```')) {
      endParagraph();
      const code = [];
      for (i++; i < lines.length && !lines[i].trim().startsWith('```'); i++) code.push(lines[i]);
      i++;  // the closing fence, when there is one
      out.push(`<pre><code>${code.join('\n')}</code></pre>`);
      continue;
    }
    if (trimmed === '') {
      endParagraph();
      i++;
      continue;
    }
    const heading = headingLine.exec(trimmed);
    if (heading) {
      endParagraph();
      const level = Math.min(heading[1].length, 3);
      out.push(`<h${level}>${inline(heading[2])}</h${level}>`);
      i++;
      continue;
    }
    if (tableLine.test(trimmed) && i + 1 < lines.length && tableSeparator.test(lines[i + 1].trim())) {
      endParagraph();
      const rows = [trimmed, lines[i + 1].trim()];
      for (i += 2; i < lines.length && tableLine.test(lines[i].trim()); i++) rows.push(lines[i].trim());
      out.push(table(rows));
      continue;
    }
    const list = bulletLine.test(trimmed) ? ['ul', bulletLine] : numberedLine.test(trimmed) ? ['ol', numberedLine] : null;
    if (list) {
      endParagraph();
      const [tag, pattern] = list;
      const items = [];
      for (; i < lines.length; i++) {
        const item = pattern.exec(lines[i].trim());
        if (!item) break;
        items.push(`<li>${inline(item[1])}</li>`);
      }
      out.push(`<${tag}>${items.join('')}</${tag}>`);
      continue;
    }
    paragraph.push(trimmed);
    i++;
  }
  endParagraph();
  return out.join('\n');
}
