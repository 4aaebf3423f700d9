// Replies and request bodies of the service's HTTP routes.

// A body larger than this is refused: the routes take small JSON objects only.
const bodyLimit = 1 << 20;

// Reading a request gives {value} or {status, error}: a refused request is an answer, not a throw.
export function refused(status, error) {
  return {status, error};
}

export function reply(response, status, body, contentType, headers = {}) {
  const data = typeof body === "string" ? Buffer.from(body) : body;
  response.writeHead(status, {
    "Content-Type": contentType,
    "Content-Length": data.length,
    "Cache-Control": "no-store",
    "X-Content-Type-Options": "nosniff",
    ...headers,
  });
  response.end(data);
}

export function replyJson(response, status, value, headers = {}) {
  reply(response, status, JSON.stringify(value), "application/json", headers);
}

export function replyText(response, status, text, headers = {}) {
  reply(response, status, text + "\n", "text/plain; charset=utf-8", headers);
}

export function replyEmpty(response, status, headers = {}) {
  response.writeHead(status, {"Cache-Control": "no-store", ...headers});
  response.end();
}

// The request's body as a JSON object ({value}); an empty body is an empty object.
export async function jsonBody(request) {
  const chunks = [];
  let size = 0;
  for await (const chunk of request) {
    size += chunk.length;
    if (size > bodyLimit) return refused(413, "the body is larger than 1 MiB");
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString("utf8");
  if (text.trim() === "") return {value: {}};
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    return refused(400, "the body is not JSON: " + err.message);
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    return refused(400, "the body is a JSON object");
  }
  return {value};
}

// A whole-number query parameter within [min, max] ({value}), `fallback` when absent.
export function integerParam(params, name, fallback, min, max) {
  const text = params.get(name);
  if (text === null) return {value: fallback};
  if (!/^\d+$/.test(text)) return refused(400, `${name} must be a whole number`);
  const value = Number(text);
  if (value < min || value > max) return refused(400, `${name} must lie in ${min}..${max}`);
  return {value};
}
