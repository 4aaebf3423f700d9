// The signed-in user object of the service's page application, where its store keeps it.

export function pageUser(win) {
  try {
    const user = win.document.getElementById('app')?.__vue_app__?.config?.globalProperties?.$pinia
        ?.state?.value?.auth?.user;
    return typeof user === 'object' && user !== null ? user : null;
  } catch {
    return null;
  }
}
