// The release notes' Markdown subset and the page's byte sizes, as tables of cases.
import test from 'node:test';
import assert from 'node:assert/strict';

import { describeProgress, formatBytes } from './format.mjs';
import { renderMarkdown } from './markdown.mjs';

test('renders the subset and nothing of the release as markup', () => {
  const cases = [
    ['a paragraph joins its lines', 'one\ntwo\n\nthree', '<p>one two</p>\n<p>three</p>'],
    ['headings go to level three at most', '# A\n### C\n###### F', '<h1>A</h1>\n<h3>C</h3>\n<h3>F</h3>'],
    ['a hash without a blank is text', '#tag', '<p>#tag</p>'],
    ['bullets of both kinds make one list', '- a\n* b\n\n1. c\n22. d', '<ul><li>a</li><li>b</li></ul>\n<ol><li>c</li><li>d</li></ol>'],
    ['a list ends a paragraph', 'intro\n- a', '<p>intro</p>\n<ul><li>a</li></ul>'],
    ['fenced code is kept as it is, escaped', '```js\nif (a < b && *c*) {}\n```\nafter',
      '<pre><code>if (a &lt; b &amp;&amp; *c*) {}</code></pre>\n<p>after</p>'],
    ['an unclosed fence runs to the end', '```\nx', '<pre><code>x</code></pre>'],
    ['a table needs its separator line', '| a | b |\n|---|:-:|\n| 1 | **2** |\n\n| not | a table |',
      '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td><strong>2</strong></td></tr></tbody></table>\n<p>| not | a table |</p>'],
    ['emphasis and code spans', 'a **b** *c* `*d*`', '<p>a <strong>b</strong> <em>c</em> <code>*d*</code></p>'],
    ['web links open apart, without opener or referrer', '[site](https://example.org/a?b=1&c=2)',
      '<p><a href="https://example.org/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer">site</a></p>'],
    ['links of other schemes stay text', '[x](javascript:alert(1)) [y](file:///etc)',
      '<p>[x](javascript:alert(1)) [y](file:///etc)</p>'],
    ['markup of the release is escaped', '<img src=x onerror="alert(1)"> & </p>',
      '<p>&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; &lt;/p&gt;</p>'],
    ['a quote cannot leave a link address', '[x](https://e.org/"onmouseover="alert(1))',
      '<p><a href="https://e.org/&quot;onmouseover=&quot;alert(1" target="_blank" rel="noopener noreferrer">x</a>)</p>'],
    ['text cannot pose as a piece set aside', '`\u00000\u0000` \u00000\u0000', '<p><code>0</code> 0</p>'],
    ['nothing', '', ''],
  ];
  for (const [name, source, html] of cases) {
    assert.equal(renderMarkdown(source), html, name);
  }
});

test('byte sizes and the progress line', () => {
  const sizes = [
    [0, ''], [-5, ''], [1, '1 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'], [3 * 1024 ** 3, '3.0 GB'], [4096 * 1024 ** 3, '4096.0 GB'],
  ];
  for (const [bytes, text] of sizes) assert.equal(formatBytes(bytes), text, String(bytes));

  assert.deepEqual(describeProgress({ written: 512 * 1024, total: 2 * 1024 * 1024, rate: 1536 }),
    { text: '25% · 512.0 KB of 2.0 MB', fill: 0.25, rate: '1.5 KB/s' });
  assert.deepEqual(describeProgress({ written: 3000, total: 0, rate: 0 }),
    { text: 'Downloaded 2.9 KB', fill: null, rate: '' });
  // A provider that reports more than it announced never overfills the bar.
  assert.equal(describeProgress({ written: 300, total: 200, rate: 0 }).fill, 1);
});
