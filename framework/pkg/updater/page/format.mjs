// Byte sizes and download progress as the page shows them.

const units = ['B', 'KB', 'MB', 'GB'];

// Nothing for 0 or less; otherwise the largest unit that keeps the value at or above 1.
export function formatBytes(bytes) {
  if (!(bytes > 0)) return '';
  let value = bytes;
  let unit = 0;
  while (unit < units.length - 1 && value >= 1024) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(1)} ${units[unit]}`;
}

// The progress line's text, the bar's fill (0 to 1, or null when the total is unknown) and the rate.
export function describeProgress(progress) {
  const written = Number(progress && progress.written) || 0;
  const total = Number(progress && progress.total) || 0;
  const rate = Number(progress && progress.rate) || 0;
  const rateText = rate > 0 ? `${formatBytes(rate)}/s` : '';
  if (total > 0) {
    const fraction = Math.min(Math.max(written / total, 0), 1);
    return {
      text: `${Math.round((written / total) * 100)}% · ${formatBytes(written)} of ${formatBytes(total)}`,
      fill: fraction,
      rate: rateText,
    };
  }
  return { text: `Downloaded ${formatBytes(written)}`, fill: null, rate: rateText };
}
