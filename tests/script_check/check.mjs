// Parses the rendered PowerShell scripts (render_scripts' output folder) with the tree-sitter
// PowerShell grammar and fails on anything PowerShell could read differently than the program
// meant:
//   - syntax errors and missing tokens anywhere in a script;
//   - single-quoted strings that PowerShell would end elsewhere than the grammar does: PowerShell
//     also takes U+2018, U+2019, U+201A and U+201B for apostrophes, the grammar only "'";
//   - a value that is not, on its own, the one literal it was assigned as (manifest.json names the
//     variable and the value), which is how a value that broke out of its literal shows even when
//     the result still parses;
//   - what Windows PowerShell 5.1, which runs the scripts on the user's PC, does not have: the
//     syntax PowerShell 7 added and the cmdlet parameters 7 added (FIVE_ONE_REFUSALS).
//
// Usage: node check.mjs <rendered-folder>

import { readdir, readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import v8 from 'node:v8';
import { Language, Parser } from 'web-tree-sitter';

// The grammar is a large wasm module: V8's optimising tier would spend about ten seconds of CPU
// compiling it, far more than the whole check needs in its baseline code.
v8.setFlagsFromString('--liftoff-only');

// PowerShell's tokenizer (CharExtensions.IsSingleQuote) treats all of these as an apostrophe.
const SINGLE_QUOTES = new Set(["'", '\u2018', '\u2019', '\u201a', '\u201b']);

const show = (text, max = 60) => {
  const s = JSON.stringify(text);
  return s.length > max ? `${s.slice(0, max - 4)}..."` : s;
};

// The literal PowerShell's own code generation would write (every apostrophe-like character
// doubled); shown next to a fault so that the intended form is plain.
const expectedLiteral = (value) =>
  `'${[...value].map((c) => (SINGLE_QUOTES.has(c) ? c + c : c)).join('')}'`;

// Reads a single-quoted string the way PowerShell's tokenizer does, from the opening quote at
// `start`: two apostrophe-like characters in a row stand for the second one, a lone one ends the
// string. Returns where the token ends (exclusive) and the value it holds; end -1 when unterminated.
function scanVerbatim(source, start) {
  if (!SINGLE_QUOTES.has(source[start])) return { end: -1, value: '' };
  let value = '';
  let i = start + 1;
  while (i < source.length) {
    const c = source[i];
    if (SINGLE_QUOTES.has(c)) {
      if (!SINGLE_QUOTES.has(source[i + 1])) return { end: i + 1, value };
      value += source[i + 1];
      i += 2;
      continue;
    }
    value += c;
    i += 1;
  }
  return { end: -1, value };
}

// 1-based line and column (in characters) of a UTF-16 index, as an editor shows them.
function position(source, index) {
  const before = source.slice(0, index);
  const lineStart = before.lastIndexOf('\n') + 1;
  return { line: before.split('\n').length, column: [...before.slice(lineStart)].length + 1 };
}

function grammarFaults(node, out) {
  if (node.type === 'ERROR' || node.isError) {
    out.push({ index: node.startIndex, message: `syntax error at ${show(node.text)}` });
    return; // what lies inside an error says nothing more
  }
  if (node.isMissing) {
    out.push({ index: node.startIndex, message: `missing ${show(node.type)}` });
    return;
  }
  for (const child of node.children) if (child) grammarFaults(child, out);
}

function descendants(node, type, out = []) {
  if (node.type === type) out.push(node);
  for (const child of node.children) if (child) descendants(child, type, out);
  return out;
}

function quoteFaults(root, source, out) {
  for (const node of descendants(root, 'verbatim_string_characters')) {
    const { end } = scanVerbatim(source, node.startIndex);
    if (end === node.endIndex) continue;
    const where =
      end === -1
        ? 'never ends'
        : `ends at ${position(source, end - 1).line}:${position(source, end - 1).column}`;
    out.push({
      index: node.startIndex,
      message:
        `single-quoted string ${show(node.text)} ${where} for PowerShell, which takes ` +
        'U+2018/U+2019/U+201A/U+201B for apostrophes too',
    });
  }
}

// Steps down through the grammar's one-child wrappers (pipeline, unary_expression, ...) to the
// node that makes up the whole expression.
const TERMINAL = new Set(['string_literal', 'array_expression', 'variable']);
function unwrap(node) {
  while (!TERMINAL.has(node.type) && node.namedChildCount === 1 && node.namedChild(0).text === node.text)
    node = node.namedChild(0);
  return node;
}

// The value of `node` if it is exactly one single-quoted literal that PowerShell reads as the
// grammar does; null otherwise.
function verbatimValue(node, source) {
  const inner = node.type === 'string_literal' && node.namedChildCount === 1 ? node.namedChild(0) : null;
  if (!inner || inner.type !== 'verbatim_string_characters' || inner.text !== node.text) return null;
  const { end, value } = scanVerbatim(source, node.startIndex);
  return end === node.endIndex ? value : null;
}

function bindingFault(binding, root, source) {
  const name = `$${binding.variable}`;
  const assignments = descendants(root, 'assignment_expression').filter(
    (a) => a.child(0)?.text.toLowerCase() === name.toLowerCase(),
  );
  if (assignments.length !== 1)
    return { index: 0, message: `${name}: ${assignments.length} assignments found, expected 1` };
  const rhs = assignments[0].childForFieldName('value');
  if (!rhs) return { index: assignments[0].startIndex, message: `${name}: assignment without value` };
  const node = unwrap(rhs);
  const found = `found ${show(rhs.text)} (${node.type})`;

  if (binding.kind === 'string') {
    if (verbatimValue(node, source) === binding.value) return null;
    return {
      index: rhs.startIndex,
      message: `${name}: expected the one literal ${show(expectedLiteral(binding.value))}, ${found}`,
    };
  }
  if (binding.kind === 'list') {
    const expected = `@(${binding.value.map(expectedLiteral).join(',')})`;
    const fault = { index: rhs.startIndex, message: `${name}: expected ${show(expected, 120)}, ${found}` };
    if (node.type !== 'array_expression') return fault;
    const literals = descendants(node, 'string_literal');
    // Nothing but the literals and the commas between them may stand inside the array.
    let rest = '';
    let at = node.startIndex;
    for (const l of literals) {
      rest += `${source.slice(at, l.startIndex)}L`;
      at = l.endIndex;
    }
    rest += source.slice(at, node.endIndex);
    if (!/^@\(\s*(L(\s*,\s*L)*)?\s*\)$/.test(rest)) return fault;
    const values = literals.map((l) => verbatimValue(l, source));
    const same =
      values.length === binding.value.length && values.every((v, i) => v === binding.value[i]);
    return same ? null : fault;
  }
  if (binding.kind === 'bool') {
    const expected = binding.value ? '$true' : '$false';
    if (node.type === 'variable' && node.text.toLowerCase() === expected) return null;
    return { index: rhs.startIndex, message: `${name}: expected ${expected}, ${found}` };
  }
  return { index: 0, message: `${name}: unknown binding kind ${show(binding.kind)}` };
}

// Outside strings and comments: each found by the text of the script with every string's and
// comment's characters blanked, so that a title or a comment may say "&&".
function codeOnly(root, source) {
  const chars = [...source];
  const blank = (node) => {
    for (let i = node.startIndex; i < node.endIndex; i++) if (chars[i] !== '\n') chars[i] = ' ';
  };
  for (const type of ['verbatim_string_characters', 'expandable_string_literal', 'comment',
    'verbatim_here_string_characters', 'expandable_here_string_literal'])
    for (const node of descendants(root, type)) blank(node);
  return chars.join('');
}

// A command and one of the parameters 7 added to it, within the same pipeline element (up to the
// next "|" or the line's end). `command` is a regular expression: the cmdlet's name anywhere, its
// aliases only where a command stands (after "|", ";", "{", "(" or at a line's start), so that
// the modulo operator is not taken for "%".
const AT_COMMAND = String.raw`(?:^|[|;{(])\s*`;
const FOREACH_OBJECT = String.raw`\bForEach-Object\b|${AT_COMMAND}(?:%|foreach(?=\s+-))`;
const added = (command, params, what) => ({
  re: new RegExp(String.raw`(?:${command})(?=\s)[^\n|]*\s-(?:${params})\b`, 'im'),
  what,
});

// What PowerShell 7 has and 5.1 lacks. Syntax first, then parameters 7 added to cmdlets that 5.1
// has too (a parameter 5.1 lacks is an error there: "A parameter cannot be found").
const FIVE_ONE_REFUSALS = [
  { re: /\?\?=/, what: 'the null-coalescing assignment ??=' },
  { re: /\?\?/, what: 'the null-coalescing operator ??' },
  { re: /\?\.|\?\[/, what: 'the null-conditional member access ?. or ?[]' },
  { re: /&&|\|\|/, what: 'the pipeline chain operators && and ||' },
  { re: /(^|[\s(=])\?(?=\s)[^:\n]*\s:\s/m, what: 'the ternary operator ? :' },
  { re: /(^|[;}])\s*clean\s*\{/im, what: 'a clean block' },
  // A lone "&" that ends a pipeline runs it as a job in 7; "& command" is the call operator.
  { re: /(^|[^&])&[ \t]*(?=$|[;})])/m, what: 'the background operator & at the end of a pipeline' },
  // Also the workflow-only "foreach -Parallel (...)" statement, an error outside a workflow.
  added(FOREACH_OBJECT, 'Parallel', 'ForEach-Object -Parallel (also as % or foreach)'),
  // 5.1's Invoke-Command has -ThrottleLimit; only ForEach-Object's is new.
  added(FOREACH_OBJECT, 'ThrottleLimit|TimeoutSeconds|AsJob|UseNewRunspace', 'ForEach-Object -ThrottleLimit/-TimeoutSeconds/-AsJob/-UseNewRunspace'),
  { re: /ConvertTo-Json\b[^\n|]*-(AsArray|EscapeHandling|EnumsAsStrings)\b/i, what: 'ConvertTo-Json -AsArray/-EscapeHandling/-EnumsAsStrings' },
  { re: /ConvertFrom-Json\b[^\n|]*-(AsHashtable|Depth|NoEnumerate|DateKind)\b/i, what: 'ConvertFrom-Json -AsHashtable/-Depth/-NoEnumerate/-DateKind' },
  { re: /(Get|Set|Add)-Content\b[^\n|]*-AsByteStream\b/i, what: 'Get-Content/Set-Content -AsByteStream' },
  { re: /Invoke-(WebRequest|RestMethod)\b[^\n|]*-(SkipCertificateCheck|SkipHttpErrorCheck|StatusCodeVariable|Authentication|Token|MaximumRetryCount|RetryIntervalSec|SslProtocol|HttpVersion|Resume|SkipHeaderValidation|Form|ConnectionTimeoutSeconds|OperationTimeoutSeconds)\b/i, what: 'a parameter Invoke-WebRequest/Invoke-RestMethod has only in 7' },
  { re: /Test-Json\b|Get-Error\b|ConvertFrom-Markdown\b|Join-String\b|Remove-Alias\b|Get-Uptime\b/i, what: 'a cmdlet only 7 has' },
  { re: /Select-String\b[^\n|]*-(Raw|NoEmphasis)\b/i, what: 'Select-String -Raw/-NoEmphasis' },
  { re: /Get-ChildItem\b[^\n|]*-FollowSymlink\b/i, what: 'Get-ChildItem -FollowSymlink' },
  { re: /Split-Path\b[^\n|]*-(LeafBase|Extension)\b/i, what: 'Split-Path -LeafBase/-Extension' },
  { re: /Start-Process\b[^\n|]*-Environment\b/i, what: 'Start-Process -Environment' },
  { re: /Out-File\b[^\n|]*-Encoding\s+utf8NoBOM\b|-Encoding\s+utf8(NoBOM|BOM)\b/i, what: 'the encoding names utf8NoBOM/utf8BOM' },
  added(String.raw`\bGet-Date\b`, 'AsUTC', 'Get-Date -AsUTC'),
  added(String.raw`\bSort-Object\b|${AT_COMMAND}sort`, 'Top|Bottom', 'Sort-Object -Top/-Bottom'),
  added(String.raw`\bStart-Sleep\b|${AT_COMMAND}sleep`, 'Duration', 'Start-Sleep -Duration'),
  added(String.raw`\bSelect-Object\b|${AT_COMMAND}select`, 'SkipIndex', 'Select-Object -SkipIndex'),
  added(String.raw`\bGet-Random\b`, 'Shuffle', 'Get-Random -Shuffle'),
  added(String.raw`\bJoin-Path\b`, 'AdditionalChildPath', 'Join-Path -AdditionalChildPath'),
];

// Join-Path's parameters in 5.1 that take a value, the common ones included, and their aliases;
// -Resolve and the other switches take none. A parameter may be written as any prefix of its name.
const JOIN_PATH_VALUED = ['path', 'childpath', 'credential', 'erroraction', 'errorvariable',
  'warningaction', 'warningvariable', 'informationaction', 'informationvariable', 'outvariable',
  'outbuffer', 'pipelinevariable'];
const JOIN_PATH_VALUED_ALIASES = ['pspath', 'ea', 'ev', 'wa', 'wv', 'infa', 'iv', 'ov', 'ob', 'pv'];

// 7's Join-Path takes any number of child paths (the rest go to -AdditionalChildPath); 5.1's binds
// -Path and -ChildPath by position and fails on a third positional argument.
function joinPathFaults(root, out) {
  for (const command of descendants(root, 'command')) {
    const name = command.children.find((c) => c?.type === 'command_name');
    if (!name || !/(^|\\)join-path$/i.test(name.text)) continue;
    const elements = command.children.find((c) => c?.type === 'command_elements');
    const items = elements ? elements.children.filter((c) => c && c.type !== 'command_argument_sep') : [];
    let slots = 2; // -Path, then -ChildPath
    let positional = 0;
    for (let i = 0; i < items.length; i++) {
      if (items[i].type !== 'command_parameter') {
        positional++;
        continue;
      }
      const param = items[i].text.replace(/^-/, '').replace(/:$/, '').toLowerCase();
      const isPath = (param.length >= 2 && 'path'.startsWith(param)) || param === 'pspath';
      const isChild = param.length >= 2 && 'childpath'.startsWith(param);
      if (isPath || isChild) slots--;
      const valued =
        JOIN_PATH_VALUED_ALIASES.includes(param) || JOIN_PATH_VALUED.some((v) => v.startsWith(param));
      // "-Path:$x" binds the value to the parameter whatever it is.
      const next = items[i].nextSibling;
      const colon = next?.type === 'command_argument_sep' && next.text.trim() === ':';
      if (valued || colon) i++;
    }
    if (positional > slots)
      out.push({
        index: command.startIndex,
        message: 'Join-Path with more than one child path: Windows PowerShell 5.1 does not have it',
      });
  }
}

function fiveOneFaults(root, source, out) {
  const code = codeOnly(root, source);
  for (const { re, what } of FIVE_ONE_REFUSALS) {
    const m = re.exec(code);
    if (m) out.push({ index: m.index, message: `${what}: Windows PowerShell 5.1 does not have it` });
  }
  joinPathFaults(root, out);
}

function checkSource(parser, source, bindings) {
  const tree = parser.parse(source);
  try {
    const faults = [];
    grammarFaults(tree.rootNode, faults);
    if (faults.length === 0 && tree.rootNode.hasError)
      faults.push({ index: 0, message: 'the parser reports an error it does not locate' });
    quoteFaults(tree.rootNode, source, faults);
    fiveOneFaults(tree.rootNode, source, faults);
    for (const binding of bindings) {
      const fault = bindingFault(binding, tree.rootNode, source);
      if (fault) faults.push(fault);
    }
    return faults;
  } finally {
    tree.delete();
  }
}

// Sources the check must reject, and one it must accept: a grammar or a check that lets
// everything through cannot pass.
const SELF_TESTS = [
  { name: 'unterminated string', source: "try { $x = 'a", bindings: [], fails: true },
  { name: 'unclosed block', source: 'try {\n    $x = 1\n', bindings: [], fails: true },
  { name: 'catch without try body', source: 'try } catch { }\n', bindings: [], fails: true },
  {
    name: 'apostrophe not doubled, still parsing',
    source: "$x = 'a' + 'b'\n",
    bindings: [{ variable: 'x', kind: 'string', value: "a' + 'b" }],
    fails: true,
  },
  {
    name: 'U+2019 not doubled',
    source: "$x = 'it\u2019s'\n",
    bindings: [{ variable: 'x', kind: 'string', value: 'it\u2019s' }],
    fails: true,
  },
  {
    name: 'list element broken out',
    source: "$l = @('a','b')\n",
    bindings: [{ variable: 'l', kind: 'list', value: ["a','b"] }],
    fails: true,
  },
  {
    name: 'statement between list elements',
    source: "$l = @('a'; 'b')\n",
    bindings: [{ variable: 'l', kind: 'list', value: ['a', 'b'] }],
    fails: true,
  },
  {
    name: 'flag written as a bare word',
    source: '$f = true\n',
    bindings: [{ variable: 'f', kind: 'bool', value: true }],
    fails: true,
  },
  // Each refused for what 5.1 lacks, not merely as a syntax error.
  ...[
    "$a = $b ?? 'x'\n", "$a ??= 1\n", '$n = $x?.Name\n', '$n = ${x}?[0]\n', 'Get-Item a && Get-Item b\n',
    'Get-Item a || exit 1\n', "$v = $ok ? 'ja' : 'nein'\n", 'function f { process { } clean { } }\n',
    'function f {\n  process { }\n  clean { }\n}\n',
    '1..3 | ForEach-Object -Parallel { $_ }\n', '1..3 | % -Parallel { $_ }\n', '1..3 |% -Parallel { $_ }\n',
    '1..3 | foreach -Parallel { $_ }\n', 'foreach -Parallel ($x in $y) { }\n',
    '$l | ForEach-Object -Process { } -ThrottleLimit 4\n', '$l | % { $_ } -ThrottleLimit 4\n',
    'ConvertTo-Json -InputObject $r -AsArray\n',
    '$r | ConvertTo-Json -EscapeHandling EscapeNonAscii\n', '$j | ConvertFrom-Json -AsHashtable\n',
    '$j | ConvertFrom-Json -Depth 5\n', 'Get-Content -Path $p -AsByteStream\n',
    '$t = Get-Date -AsUTC\n', '$l | Sort-Object -Top 3\n', '$l | sort Name -Bottom 1\n',
    'Start-Sleep -Duration (New-TimeSpan -Seconds 1)\n', '$l | Select-Object -SkipIndex 0\n',
    '$l | Get-Random -Shuffle\n', "$p = Join-Path $a 'b' -AdditionalChildPath 'c'\n",
    "$p = Join-Path $a 'b' 'c'\n", "Join-Path -Path $a 'b' 'c'\n", "Join-Path -ChildPath 'b' $a 'c'\n",
    "Join-Path -Path:$a -ChildPath:'b' 'c'\n", 'Get-Process &\n', 'Start-Sleep 1 &; Get-Job\n',
  ].map((source) => ({ name: `5.1 lacks: ${source.trim()}`, source, bindings: [], fails: 'five-one' })),
  {
    name: 'what 5.1 has, and 7-only words inside strings and comments',
    source: "$t = 'a && b ?? c'\n# $x ?? 1 && y\nif ($a -and $b) { $c = $d[0] }\n$h = @{ k = 1 }\n",
    bindings: [],
    fails: false,
  },
  {
    name: 'what 5.1 has of the same cmdlets and operators',
    source: [
      'Invoke-Command -ComputerName $c -ScriptBlock { Get-Date } -ThrottleLimit 8',
      '$n = $i % 2',
      'foreach ($s in $l) { Invoke-Command -ScriptBlock { $s } -ThrottleLimit 4 }',
      '$l | % { $_ } | foreach { $_ }',
      "$p = Join-Path $a 'b'",
      "$p = Join-Path -Path $a -ChildPath 'b' -Resolve -ErrorAction Stop",
      "$p = Join-Path -Path:$a 'c'",
      "$p = Join-Path 'c' -Path $a",
      "& $cmd 'x'",
      "$o = & 'tool.exe' -a",
      '$d = Get-Date -Format o',
      '$l | Sort-Object -Descending | Select-Object -First 3 -Skip 1',
      'Start-Sleep -Seconds 2',
      '$r = Get-Random -Maximum 5',
      '',
    ].join('\n'),
    bindings: [],
    fails: false,
  },
  {
    name: 'well-formed literals',
    source: "try {\n$x = 'it''s \u2019\u2019'\n$l = @('a', '''')\n$f = $false\n} catch { }\n",
    bindings: [
      { variable: 'x', kind: 'string', value: "it's \u2019" },
      { variable: 'l', kind: 'list', value: ['a', "'"] },
      { variable: 'f', kind: 'bool', value: false },
    ],
    fails: false,
  },
];

async function main() {
  const dir = process.argv[2];
  if (!dir || process.argv.length > 3) {
    console.error('usage: node check.mjs <rendered-folder>');
    return 1;
  }
  await Parser.init();
  const wasm = createRequire(import.meta.url).resolve('tree-sitter-powershell/tree-sitter-powershell.wasm');
  const parser = new Parser();
  parser.setLanguage(await Language.load(wasm));

  const problems = [];
  for (const t of SELF_TESTS) {
    const faults = checkSource(parser, t.source, t.bindings);
    const reported =
      t.fails === 'five-one'
        ? faults.some((f) => f.message.endsWith('Windows PowerShell 5.1 does not have it'))
        : faults.length > 0;
    if (Boolean(t.fails) !== reported)
      problems.push(
        `self-test "${t.name}": ${
          t.fails ? `not reported as ${t.fails === 'five-one' ? 'lacking in 5.1' : 'a fault'}` : ''
        }${faults.map((f) => f.message).join('; ')}`,
      );
  }

  const manifest = JSON.parse(await readFile(path.join(dir, 'manifest.json'), 'utf8'));
  const byFile = new Map(manifest.renderings.map((r) => [r.file, r]));
  const files = (await readdir(dir)).filter((f) => f.endsWith('.ps1')).sort();
  for (const file of files) {
    const rendering = byFile.get(file);
    if (!rendering) {
      problems.push(`${file}: not in manifest.json`);
      continue;
    }
    byFile.delete(file);
    const source = await readFile(path.join(dir, file), 'utf8');
    for (const f of checkSource(parser, source, rendering.bindings)) {
      const { line, column } = position(source, f.index);
      problems.push(`${path.join(dir, file)}:${line}:${column}: ${f.message}`);
    }
  }
  for (const file of byFile.keys()) problems.push(`${file}: in manifest.json but not rendered`);
  if (files.length === 0) problems.push(`${dir}: no .ps1 files`);

  for (const p of problems) console.error(p);
  console.log(
    `script check: ${manifest.scripts.length} scripts, ${files.length} renderings, ${problems.length} errors`,
  );
  return problems.length ? 1 : 0;
}

process.exitCode = await main().catch((e) => {
  console.error(`script check: ${e.stack ?? e}`);
  return 1;
});
