// Converters that generated page code uses to shape the data the native side sends.

export function Any(value) {
  return value;
}

export function ByteSlice(value) {
  return value == null ? '' : value;
}

export function Array(convert) {
  if (convert === Any) return (value) => (value === null ? [] : value);
  return (value) => {
    if (value === null) return [];
    for (let i = 0; i < value.length; i++) value[i] = convert(value[i]);
    return value;
  };
}

export function Map(key, convert) {
  if (convert === Any) return (value) => (value === null ? {} : value);
  return (value) => {
    if (value === null) return {};
    for (const name of Object.keys(value)) value[name] = convert(value[name]);
    return value;
  };
}

export function Nullable(convert) {
  if (convert === Any) return Any;
  return (value) => (value === null ? null : convert(value));
}

export function Struct(fields) {
  const converted = Object.entries(fields).filter(([, convert]) => convert !== Any);
  if (converted.length === 0) return Any;
  return (value) => {
    if (value === null || typeof value !== 'object') return value;
    for (const [name, convert] of converted) {
      if (name in value) value[name] = convert(value[name]);
    }
    return value;
  };
}

export function DateFromTime(value) {
  return new Date(value);
}

// Converters by event name, filled by generated page code; without a prototype, so that an event
// named "constructor" finds no converter it was never given.
export const Events = Object.create(null);
