// Keeps the page's files once it has been visited, so that it opens and
// patches with no network. The cache's name changes with any byte of the
// files, and is this page's own: other pages of the same origin keep theirs.
const prefix = `quelvan ${self.registration.scope} `;
const cacheName = prefix + "@VERSION@";
const files = @FILES@;

// Past the browser's HTTP cache, which may hold an older version's files
// as fresh; all or none, so that a version is only ever kept whole.
self.addEventListener("install", (event) => {
    event.waitUntil(Promise.all(files.map((file) =>
        fetch(new Request(file, { cache: "reload" })).then((response) => {
            if (!response.ok) throw new Error(`${file}: HTTP ${response.status}`);
            return [file, response];
        })))
        .then((answers) => caches.open(cacheName).then((cache) =>
            Promise.all(answers.map(([file, response]) => cache.put(file, response)))))
        .then(() => self.skipWaiting()));
});

// The new version replaces the old in one step.
self.addEventListener("activate", (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names
            .filter((name) => name.startsWith(prefix) && name !== cacheName)
            .map((name) => caches.delete(name))))
        .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
    if (event.request.method !== "GET") return;
    event.respondWith(caches.open(cacheName)
        .then((cache) => cache.match(event.request, { ignoreSearch: true }))
        .then((kept) => kept || fetch(event.request)));
});
